// A stand-in for the runtime module that generated JavaScript and TypeScript import: a
// magnitude, a unit text and an uncertainty; units combine as text, with no conversion.
function combine(a, op, b) {
  if (!a && !b) return "";
  if (!b) return a;
  if (!a) return op === "*" ? b : `1/(${b})`;
  return `(${a})${op}(${b})`;
}

export class Quantity {
  constructor(value, uncertainty, unit) {
    this.value = value;
    this.uncertainty = uncertainty;
    this.unit = unit;
  }

  static of(value, unit = "") { return new Quantity(value, 0, unit); }
  static withUncertainty(value, uncertainty, unit = "") { return new Quantity(value, uncertainty, unit); }

  // A run of sums (products), from the left.
  static sum(...terms) { return terms.slice(1).reduce((total, term) => total.add(term), terms[0]); }
  static product(...terms) { return terms.slice(1).reduce((total, term) => total.multiply(term), terms[0]); }

  add(o) { return new Quantity(this.value + o.value, Math.hypot(this.uncertainty, o.uncertainty), this.unit); }
  subtract(o) { return new Quantity(this.value - o.value, Math.hypot(this.uncertainty, o.uncertainty), this.unit); }
  multiply(o) {
    return new Quantity(this.value * o.value, Math.hypot(this.uncertainty * o.value, o.uncertainty * this.value),
                        combine(this.unit, "*", o.unit));
  }
  divide(o) {
    return new Quantity(this.value / o.value,
                        Math.hypot(this.uncertainty / o.value, o.uncertainty * this.value / (o.value * o.value)),
                        combine(this.unit, "/", o.unit));
  }
  pow(e) {
    return new Quantity(this.value ** e, Math.abs(this.uncertainty * e * this.value ** (e - 1)),
                        this.unit ? `(${this.unit})^${e}` : "");
  }
  // The built-ins generated code calls as methods.
  sqrt() { return new Quantity(Math.sqrt(this.value), 0, this.unit ? `(${this.unit})^0.5` : ""); }
  abs() { return new Quantity(Math.abs(this.value), this.uncertainty, this.unit); }
  floor() { return new Quantity(Math.floor(this.value), 0, this.unit); }
  ceil() { return new Quantity(Math.ceil(this.value), 0, this.unit); }
  sin() { return Quantity.of(Math.sin(this.value)); }
  cos() { return Quantity.of(Math.cos(this.value)); }
  tan() { return Quantity.of(Math.tan(this.value)); }
  exp() { return Quantity.of(Math.exp(this.value)); }
  ln() { return Quantity.of(Math.log(this.value)); }
  log10() { return Quantity.of(Math.log10(this.value)); }
  getValue() { return this.value; }
  convertTo(unit) {
    if (unit !== this.unit) throw new Error(`cannot convert '${this.unit}' to '${unit}'`);
    return this;
  }
  // The script's ==: equal within 1e-9.
  equals(o) { return Math.abs(this.value - o.value) < 1e-9; }
  isTruthy() { return Math.abs(this.value) > 1e-15; }
  korvAssert(o) {
    if (Math.abs(this.value - o.value) > 1e-12 + 1e-9 * Math.abs(o.value)) {
      throw new Error(`assert failed: ${this} != ${o}`);
    }
  }
  korvExactAssert(o) {
    if (this.value !== o.value || this.unit !== o.unit) throw new Error(`exact_assert failed: ${this} != ${o}`);
  }
  [Symbol.for("nodejs.util.inspect.custom")]() { return this.toString(); }
  toString() {
    const text = this.uncertainty ? `${this.value} ± ${this.uncertainty}` : `${this.value}`;
    return this.unit ? `${text} ${this.unit}` : text;
  }
}
