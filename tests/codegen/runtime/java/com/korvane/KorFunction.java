package com.korvane;

/** A stand-in for the runtime's function value: a name. */
public final class KorFunction {
    private final String name;

    public KorFunction(String name) { this.name = name; }

    @Override public String toString() { return name; }
}
