package com.korvane;

/** A stand-in for the runtime's equation value: the equation's text. */
public final class KorEquation {
    private final String text;

    private KorEquation(String text) { this.text = text; }

    public static KorEquation of(String text) { return new KorEquation(text); }

    @Override public String toString() { return text; }
}
