// A stand-in for the runtime module that generated JavaScript and TypeScript import. A
// quantity carries a magnitude in its unit, the unit's text, its scale to coherent SI
// units and its dimension, and an uncertainty; sums convert the right operand into the
// left one's unit, products combine the unit texts. getValue() is the magnitude in
// coherent SI units, which the generated comparisons compare.

// The units the corpus writes: scale to coherent SI, exponents of L, M, T, I, Θ.
const UNITS = {
  m: [1, [1, 0, 0, 0, 0]], g: [1e-3, [0, 1, 0, 0, 0]], s: [1, [0, 0, 1, 0, 0]], A: [1, [0, 0, 0, 1, 0]],
  K: [1, [0, 0, 0, 0, 1]], N: [1, [1, 1, -2, 0, 0]], J: [1, [2, 1, -2, 0, 0]], W: [1, [2, 1, -3, 0, 0]],
  Pa: [1, [-1, 1, -2, 0, 0]], Hz: [1, [0, 0, -1, 0, 0]], V: [1, [2, 1, -3, -1, 0]], min: [60, [0, 0, 1, 0, 0]],
  h: [3600, [0, 0, 1, 0, 0]], L: [1e-3, [3, 0, 0, 0, 0]],
};
const PREFIXES = { k: 1e3, c: 1e-2, m: 1e-3, u: 1e-6, "µ": 1e-6, n: 1e-9, M: 1e6, G: 1e9 };
const NONE = [0, 0, 0, 0, 0];

function symbol(name) {
  if (UNITS[name]) return UNITS[name];
  const prefix = PREFIXES[name[0]];
  const rest = UNITS[name.slice(1)];
  if (prefix !== undefined && rest) return [prefix * rest[0], rest[1]];
  throw new Error(`the test runtime knows no unit '${name}'`);
}

// [scale, dimension] of a unit text: symbols, numbers, *, /, ^ and parentheses.
function parseUnit(text) {
  const tokens = text.match(/[\p{L}_]+|\d+(?:\.\d+)?|[-()*/^]/gu) ?? [];
  let at = 0;
  const atom = () => {
    const token = tokens[at++];
    let value;
    if (token === "(") {
      value = product();
      at++;  // ")"
    } else if (/^\d/.test(token)) {
      value = [Number(token), NONE];
    } else {
      value = symbol(token);
    }
    if (tokens[at] === "^") {
      at++;
      let sign = 1;
      if (tokens[at] === "-") { sign = -1; at++; }
      const e = sign * Number(tokens[at++]);
      value = [value[0] ** e, value[1].map((d) => d * e)];
    }
    return value;
  };
  const product = () => {
    let [scale, dims] = atom();
    while (tokens[at] === "*" || tokens[at] === "/") {
      const op = tokens[at++];
      const [otherScale, otherDims] = atom();
      scale = op === "*" ? scale * otherScale : scale / otherScale;
      dims = dims.map((d, i) => (op === "*" ? d + otherDims[i] : d - otherDims[i]));
    }
    return [scale, dims];
  };
  return tokens.length === 0 ? [1, NONE] : product();
}

function combine(a, op, b) {
  if (!a && !b) return "";
  if (!b) return a;
  if (!a) return op === "*" ? b : `1/(${b})`;
  return `(${a})${op}(${b})`;
}

const sameDims = (a, b) => a.every((d, i) => d === b[i]);

export class Quantity {
  constructor(value, uncertainty, unit, scale, dims) {
    this.value = value;
    this.uncertainty = uncertainty;
    this.unit = unit;
    [this.scale, this.dims] = scale === undefined ? parseUnit(unit) : [scale, dims];
  }

  static of(value, unit = "") { return new Quantity(value, 0, unit); }
  static withUncertainty(value, uncertainty, unit = "") { return new Quantity(value, uncertainty, unit); }

  // A run of sums (products), from the left.
  static sum(...terms) { return terms.slice(1).reduce((total, term) => total.add(term), terms[0]); }
  static product(...terms) { return terms.slice(1).reduce((total, term) => total.multiply(term), terms[0]); }

  like(value, uncertainty) { return new Quantity(value, uncertainty, this.unit, this.scale, this.dims); }
  // Another quantity's magnitude and uncertainty in this one's unit.
  inMyUnit(o) {
    if (!sameDims(this.dims, o.dims)) throw new Error(`Unit mismatch: expected '${this.unit}', got '${o.unit}'`);
    const factor = o.scale / this.scale;  // exactly 1 for the same unit
    return [o.value * factor, o.uncertainty * factor];
  }

  add(o) {
    const [value, uncertainty] = this.inMyUnit(o);
    return this.like(this.value + value, Math.hypot(this.uncertainty, uncertainty));
  }
  subtract(o) {
    const [value, uncertainty] = this.inMyUnit(o);
    return this.like(this.value - value, Math.hypot(this.uncertainty, uncertainty));
  }
  multiply(o) {
    return new Quantity(this.value * o.value, Math.hypot(this.uncertainty * o.value, o.uncertainty * this.value),
                        combine(this.unit, "*", o.unit), this.scale * o.scale, this.dims.map((d, i) => d + o.dims[i]));
  }
  divide(o) {
    return new Quantity(this.value / o.value,
                        Math.hypot(this.uncertainty / o.value, o.uncertainty * this.value / (o.value * o.value)),
                        combine(this.unit, "/", o.unit), this.scale / o.scale, this.dims.map((d, i) => d - o.dims[i]));
  }
  pow(e) {
    return new Quantity(this.value ** e, Math.abs(this.uncertainty * e * this.value ** (e - 1)),
                        this.unit ? `(${this.unit})^${e}` : "", this.scale ** e, this.dims.map((d) => d * e));
  }
  // The built-ins generated code calls as methods.
  sqrt() { return this.pow(0.5); }
  abs() { return this.like(Math.abs(this.value), this.uncertainty); }
  floor() { return this.like(Math.floor(this.value), 0); }
  ceil() { return this.like(Math.ceil(this.value), 0); }
  sin() { return Quantity.of(Math.sin(this.value)); }
  cos() { return Quantity.of(Math.cos(this.value)); }
  tan() { return Quantity.of(Math.tan(this.value)); }
  exp() { return Quantity.of(Math.exp(this.value)); }
  ln() { return Quantity.of(Math.log(this.value)); }
  log10() { return Quantity.of(Math.log10(this.value)); }
  // The magnitude in coherent SI units.
  getValue() { return this.value * this.scale; }
  convertTo(unit) {
    const [scale, dims] = parseUnit(unit);
    if (!sameDims(dims, this.dims)) throw new Error(`cannot convert '${this.unit}' to '${unit}'`);
    return new Quantity(this.getValue() / scale, this.uncertainty * this.scale / scale, unit, scale, dims);
  }
  // The order of the magnitudes in coherent SI units: negative, 0 or positive, NaN beside
  // a NaN; a unit mismatch fails, as in the script.
  compareTo(o) {
    this.inMyUnit(o);
    const [a, b] = [this.getValue(), o.getValue()];
    return a < b ? -1 : a > b ? 1 : a === b ? 0 : NaN;
  }
  // The script's ==: equal within 1e-9 in the smaller unit of the two.
  equals(o) {
    const [value] = this.inMyUnit(o);
    const tolerance = 1e-9 * (this.dims.some((d) => d !== 0) ? Math.min(this.scale, o.scale) : 1);
    return Math.abs(this.value - value) * this.scale < tolerance;
  }
  isTruthy() { return Math.abs(this.value) > 1e-15; }
  korvAssert(o) {
    const [value] = this.inMyUnit(o);
    if (Math.abs(this.value - value) > 1e-12 + 1e-9 * Math.abs(value)) {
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
