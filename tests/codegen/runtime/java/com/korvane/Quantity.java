package com.korvane;

/** A stand-in for the runtime class that generated Java code uses: a magnitude, a unit
 * text and an uncertainty; units combine as text, with no conversion. */
public final class Quantity {
    private final double value;
    private final String unit;
    private final double uncertainty;

    private Quantity(double value, String unit, double uncertainty) {
        this.value = value;
        this.unit = unit;
        this.uncertainty = uncertainty;
    }

    public static Quantity of(double value) { return new Quantity(value, "", 0.0); }
    public static Quantity of(double value, String unit) { return new Quantity(value, unit, 0.0); }
    public static Quantity withUncertainty(double value, double uncertainty) { return new Quantity(value, "", uncertainty); }
    public static Quantity withUncertainty(double value, double uncertainty, String unit) {
        return new Quantity(value, unit, uncertainty);
    }

    private static String combine(String a, String op, String b) {
        if (a.isEmpty() && b.isEmpty()) return "";
        if (b.isEmpty()) return a;
        if (a.isEmpty()) return op.equals("*") ? b : "1/(" + b + ")";
        return "(" + a + ")" + op + "(" + b + ")";
    }

    /** A run of sums, added from the left. */
    public static Quantity sum(Quantity... terms) {
        Quantity total = terms[0];
        for (int i = 1; i < terms.length; ++i) total = total.add(terms[i]);
        return total;
    }
    /** A run of products, multiplied from the left. */
    public static Quantity product(Quantity... terms) {
        Quantity total = terms[0];
        for (int i = 1; i < terms.length; ++i) total = total.multiply(terms[i]);
        return total;
    }
    public Quantity add(Quantity o) { return new Quantity(value + o.value, unit, Math.hypot(uncertainty, o.uncertainty)); }
    public Quantity subtract(Quantity o) { return new Quantity(value - o.value, unit, Math.hypot(uncertainty, o.uncertainty)); }
    public Quantity multiply(Quantity o) {
        return new Quantity(value * o.value, combine(unit, "*", o.unit),
                Math.hypot(uncertainty * o.value, o.uncertainty * value));
    }
    public Quantity divide(Quantity o) {
        return new Quantity(value / o.value, combine(unit, "/", o.unit),
                Math.hypot(uncertainty / o.value, o.uncertainty * value / (o.value * o.value)));
    }
    public Quantity pow(double e) {
        String u = unit.isEmpty() ? "" : "(" + unit + ")^" + e;
        return new Quantity(Math.pow(value, e), u, Math.abs(uncertainty * e * Math.pow(value, e - 1)));
    }
    // The built-ins generated code calls as methods.
    public Quantity sqrt() { return new Quantity(Math.sqrt(value), unit.isEmpty() ? "" : "(" + unit + ")^0.5", 0.0); }
    public Quantity abs() { return new Quantity(Math.abs(value), unit, uncertainty); }
    public Quantity floor() { return new Quantity(Math.floor(value), unit, 0.0); }
    public Quantity ceil() { return new Quantity(Math.ceil(value), unit, 0.0); }
    public Quantity sin() { return of(Math.sin(value)); }
    public Quantity cos() { return of(Math.cos(value)); }
    public Quantity tan() { return of(Math.tan(value)); }
    public Quantity exp() { return of(Math.exp(value)); }
    public Quantity ln() { return of(Math.log(value)); }
    public Quantity log10() { return of(Math.log10(value)); }
    public double getValue() { return value; }
    public Quantity convertTo(String target) {
        if (!target.equals(unit)) throw new IllegalArgumentException("cannot convert '" + unit + "' to '" + target + "'");
        return this;
    }
    public boolean greaterThan(Quantity o) { return value > o.value; }
    public boolean lessThan(Quantity o) { return value < o.value; }
    public boolean isTruthy() { return Math.abs(value) > 1e-15; }
    public void korvAssert(Quantity o) {
        if (Math.abs(value - o.value) > 1e-12 + 1e-9 * Math.abs(o.value)) {
            throw new AssertionError("assert failed: " + this + " != " + o);
        }
    }
    public void korvExactAssert(Quantity o) {
        if (value != o.value || !unit.equals(o.unit)) throw new AssertionError("exact_assert failed: " + this + " != " + o);
    }
    @Override public boolean equals(Object other) {
        // The script's ==: equal within 1e-9.
        return other instanceof Quantity o && Math.abs(value - o.value) < 1e-9;
    }
    @Override public int hashCode() { return 0; }  // equal within a tolerance: no finer hash is consistent
    @Override public String toString() {
        String text = Double.toString(value);
        if (uncertainty != 0.0) text += " ± " + uncertainty;
        return unit.isEmpty() ? text : text + " " + unit;
    }
}
