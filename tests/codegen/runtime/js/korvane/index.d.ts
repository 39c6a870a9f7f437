// The types of the stand-in runtime module "korvane".
export declare class Quantity {
  static of(value: number, unit?: string): Quantity;
  static withUncertainty(value: number, uncertainty: number, unit?: string): Quantity;
  static sum(...terms: Quantity[]): Quantity;
  static product(...terms: Quantity[]): Quantity;
  add(other: Quantity): Quantity;
  subtract(other: Quantity): Quantity;
  multiply(other: Quantity): Quantity;
  divide(other: Quantity): Quantity;
  pow(exponent: number): Quantity;
  sqrt(): Quantity;
  abs(): Quantity;
  floor(): Quantity;
  ceil(): Quantity;
  sin(): Quantity;
  cos(): Quantity;
  tan(): Quantity;
  exp(): Quantity;
  ln(): Quantity;
  log10(): Quantity;
  getValue(): number;
  convertTo(unit: string): Quantity;
  compareTo(other: Quantity): number;
  equals(other: Quantity): boolean;
  isTruthy(): boolean;
  korvAssert(other: Quantity): void;
  korvExactAssert(other: Quantity): void;
  toString(): string;
}
