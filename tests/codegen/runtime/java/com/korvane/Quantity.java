package com.korvane;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/** A stand-in for the runtime class that generated Java code uses: a magnitude in its
 * unit, the unit's text, its scale to coherent SI units, its dimension and an
 * uncertainty; sums convert the right operand into the left one's unit, products
 * combine the unit texts. */
public final class Quantity {
    private final double value;
    private final String unit;
    private final double uncertainty;
    private final double scale;
    private final double[] dims; // exponents of L, M, T, I, Θ

    private static final double[] NONE = {0, 0, 0, 0, 0};
    /** The units the corpus writes: scale to coherent SI, then the dimension. */
    private static final Map<String, double[]> UNITS = Map.ofEntries(
            Map.entry("m", new double[] {1, 1, 0, 0, 0, 0}), Map.entry("g", new double[] {1e-3, 0, 1, 0, 0, 0}),
            Map.entry("s", new double[] {1, 0, 0, 1, 0, 0}), Map.entry("A", new double[] {1, 0, 0, 0, 1, 0}),
            Map.entry("K", new double[] {1, 0, 0, 0, 0, 1}), Map.entry("N", new double[] {1, 1, 1, -2, 0, 0}),
            Map.entry("J", new double[] {1, 2, 1, -2, 0, 0}), Map.entry("W", new double[] {1, 2, 1, -3, 0, 0}),
            Map.entry("Pa", new double[] {1, -1, 1, -2, 0, 0}), Map.entry("Hz", new double[] {1, 0, 0, -1, 0, 0}),
            Map.entry("V", new double[] {1, 2, 1, -3, -1, 0}), Map.entry("min", new double[] {60, 0, 0, 1, 0, 0}),
            Map.entry("h", new double[] {3600, 0, 0, 1, 0, 0}), Map.entry("L", new double[] {1e-3, 3, 0, 0, 0, 0}));
    private static final Map<Character, Double> PREFIXES = Map.of(
            'k', 1e3, 'c', 1e-2, 'm', 1e-3, 'u', 1e-6, 'µ', 1e-6, 'n', 1e-9, 'M', 1e6, 'G', 1e9);
    private static final Pattern TOKEN = Pattern.compile("[\\p{L}_]+|\\d+(?:\\.\\d+)?|[-()*/^]");

    private Quantity(double value, String unit, double uncertainty, double scale, double[] dims) {
        this.value = value;
        this.unit = unit;
        this.uncertainty = uncertainty;
        this.scale = scale;
        this.dims = dims;
    }

    private static Quantity make(double value, String unit, double uncertainty) {
        double[] parsed = parseUnit(unit);
        double[] dims = new double[5];
        System.arraycopy(parsed, 1, dims, 0, 5);
        return new Quantity(value, unit, uncertainty, parsed[0], dims);
    }

    private static double[] symbol(String name) {
        double[] found = UNITS.get(name);
        if (found != null) return found;
        Double prefix = name.isEmpty() ? null : PREFIXES.get(name.charAt(0));
        double[] rest = name.isEmpty() ? null : UNITS.get(name.substring(1));
        if (prefix == null || rest == null) throw new IllegalArgumentException("the test runtime knows no unit '" + name + "'");
        double[] out = rest.clone();
        out[0] *= prefix;
        return out;
    }

    /** Scale then dimension of a unit text: symbols, numbers, *, /, ^ and parentheses. */
    private static double[] parseUnit(String text) {
        List<String> tokens = new ArrayList<>();
        Matcher m = TOKEN.matcher(text);
        while (m.find()) tokens.add(m.group());
        if (tokens.isEmpty()) return new double[] {1, 0, 0, 0, 0, 0};
        return product(tokens, new int[] {0});
    }

    private static double[] atom(List<String> tokens, int[] at) {
        String token = tokens.get(at[0]++);
        double[] value;
        if (token.equals("(")) {
            value = product(tokens, at);
            at[0]++;
        } else if (Character.isDigit(token.charAt(0))) {
            value = new double[] {Double.parseDouble(token), 0, 0, 0, 0, 0};
        } else {
            value = symbol(token).clone();
        }
        if (at[0] < tokens.size() && tokens.get(at[0]).equals("^")) {
            at[0]++;
            double sign = 1;
            if (tokens.get(at[0]).equals("-")) {
                sign = -1;
                at[0]++;
            }
            double e = sign * Double.parseDouble(tokens.get(at[0]++));
            value[0] = Math.pow(value[0], e);
            for (int i = 1; i < 6; ++i) value[i] *= e;
        }
        return value;
    }

    private static double[] product(List<String> tokens, int[] at) {
        double[] value = atom(tokens, at);
        while (at[0] < tokens.size() && (tokens.get(at[0]).equals("*") || tokens.get(at[0]).equals("/"))) {
            boolean times = tokens.get(at[0]++).equals("*");
            double[] other = atom(tokens, at);
            value[0] = times ? value[0] * other[0] : value[0] / other[0];
            for (int i = 1; i < 6; ++i) value[i] += times ? other[i] : -other[i];
        }
        return value;
    }

    public static Quantity of(double value) { return make(value, "", 0.0); }
    public static Quantity of(double value, String unit) { return make(value, unit, 0.0); }
    public static Quantity withUncertainty(double value, double uncertainty) { return make(value, "", uncertainty); }
    public static Quantity withUncertainty(double value, double uncertainty, String unit) {
        return make(value, unit, uncertainty);
    }

    private static String combine(String a, String op, String b) {
        if (a.isEmpty() && b.isEmpty()) return "";
        if (b.isEmpty()) return a;
        if (a.isEmpty()) return op.equals("*") ? b : "1/(" + b + ")";
        return "(" + a + ")" + op + "(" + b + ")";
    }

    private Quantity like(double v, double u) { return new Quantity(v, unit, u, scale, dims); }

    private static Quantity plain(double v) { return new Quantity(v, "", 0.0, 1.0, NONE); }

    /** Another quantity's magnitude and uncertainty in this one's unit. */
    private double[] inMyUnit(Quantity o) {
        if (!java.util.Arrays.equals(dims, o.dims)) {
            throw new IllegalArgumentException("Unit mismatch: expected '" + unit + "', got '" + o.unit + "'");
        }
        double factor = o.scale / scale;  // exactly 1 for the same unit
        return new double[] {o.value * factor, o.uncertainty * factor};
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
    public Quantity add(Quantity o) {
        double[] here = inMyUnit(o);
        return like(value + here[0], Math.hypot(uncertainty, here[1]));
    }
    public Quantity subtract(Quantity o) {
        double[] here = inMyUnit(o);
        return like(value - here[0], Math.hypot(uncertainty, here[1]));
    }
    public Quantity multiply(Quantity o) {
        double[] d = new double[5];
        for (int i = 0; i < 5; ++i) d[i] = dims[i] + o.dims[i];
        return new Quantity(value * o.value, combine(unit, "*", o.unit),
                Math.hypot(uncertainty * o.value, o.uncertainty * value), scale * o.scale, d);
    }
    public Quantity divide(Quantity o) {
        double[] d = new double[5];
        for (int i = 0; i < 5; ++i) d[i] = dims[i] - o.dims[i];
        return new Quantity(value / o.value, combine(unit, "/", o.unit),
                Math.hypot(uncertainty / o.value, o.uncertainty * value / (o.value * o.value)), scale / o.scale, d);
    }
    public Quantity pow(double e) {
        String u = unit.isEmpty() ? "" : "(" + unit + ")^" + e;
        double[] d = new double[5];
        for (int i = 0; i < 5; ++i) d[i] = dims[i] * e;
        return new Quantity(Math.pow(value, e), u, Math.abs(uncertainty * e * Math.pow(value, e - 1)), Math.pow(scale, e), d);
    }
    // The built-ins generated code calls as methods.
    public Quantity sqrt() { return pow(0.5); }
    public Quantity abs() { return like(Math.abs(value), uncertainty); }
    public Quantity floor() { return like(Math.floor(value), 0.0); }
    public Quantity ceil() { return like(Math.ceil(value), 0.0); }
    public Quantity sin() { return plain(Math.sin(value)); }
    public Quantity cos() { return plain(Math.cos(value)); }
    public Quantity tan() { return plain(Math.tan(value)); }
    public Quantity exp() { return plain(Math.exp(value)); }
    public Quantity ln() { return plain(Math.log(value)); }
    public Quantity log10() { return plain(Math.log10(value)); }
    /** The magnitude in coherent SI units. */
    public double getValue() { return value * scale; }
    public Quantity convertTo(String target) {
        Quantity shape = make(1.0, target, 0.0);
        if (!java.util.Arrays.equals(dims, shape.dims)) {
            throw new IllegalArgumentException("cannot convert '" + unit + "' to '" + target + "'");
        }
        return new Quantity(getValue() / shape.scale, target, uncertainty * scale / shape.scale, shape.scale, shape.dims);
    }
    /** The script's orderings: the two magnitudes compared exactly (a unit mismatch throws). */
    public boolean greaterThan(Quantity o) {
        inMyUnit(o);
        return getValue() > o.getValue();
    }
    public boolean lessThan(Quantity o) {
        inMyUnit(o);
        return getValue() < o.getValue();
    }
    public boolean isTruthy() { return Math.abs(value) > 1e-15; }
    public void korvAssert(Quantity o) {
        double other = inMyUnit(o)[0];
        if (Math.abs(value - other) > 1e-12 + 1e-9 * Math.abs(other)) {
            throw new AssertionError("assert failed: " + this + " != " + o);
        }
    }
    public void korvExactAssert(Quantity o) {
        if (value != o.value || !unit.equals(o.unit)) throw new AssertionError("exact_assert failed: " + this + " != " + o);
    }
    /** The script's ==: equal within 1e-9 in the smaller unit of the two. */
    @Override public boolean equals(Object other) {
        if (!(other instanceof Quantity o) || !java.util.Arrays.equals(dims, o.dims)) return false;
        boolean dimensioned = false;
        for (double d : dims) dimensioned |= d != 0;
        double tolerance = 1e-9 * (dimensioned ? Math.min(scale, o.scale) : 1.0);
        return Math.abs(value - inMyUnit(o)[0]) * scale < tolerance;
    }
    @Override public int hashCode() { return 0; }  // equal within a tolerance: no finer hash is consistent
    @Override public String toString() {
        String text = Double.toString(value);
        if (uncertainty != 0.0) text += " ± " + uncertainty;
        return unit.isEmpty() ? text : text + " " + unit;
    }
}
