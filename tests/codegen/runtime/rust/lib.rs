//! A stand-in for the crate `korvane_core` that generated Rust files use: the one type
//! `Quantity` and just enough behind it to compile and run the test corpus. A quantity
//! owns its magnitude in its unit, the unit's text, its scale to coherent SI units, its
//! dimension and its uncertainty; sums convert the right operand into the left one's
//! unit, products combine the unit texts.

use std::fmt;
use std::ops::{Add, Div, Mul, Sub};

#[derive(Debug)]
pub struct QuantityError(String);

impl fmt::Display for QuantityError {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str(&self.0)
    }
}

impl std::error::Error for QuantityError {}

type Dims = [f64; 5]; // exponents of L, M, T, I, Θ
const NONE: Dims = [0.0; 5];

/// The units the corpus writes: scale to coherent SI and dimension.
fn symbol(name: &str) -> Result<(f64, Dims), QuantityError> {
    let unit = |name: &str| -> Option<(f64, Dims)> {
        Some(match name {
            "m" => (1.0, [1.0, 0.0, 0.0, 0.0, 0.0]),
            "g" => (1e-3, [0.0, 1.0, 0.0, 0.0, 0.0]),
            "s" => (1.0, [0.0, 0.0, 1.0, 0.0, 0.0]),
            "A" => (1.0, [0.0, 0.0, 0.0, 1.0, 0.0]),
            "K" => (1.0, [0.0, 0.0, 0.0, 0.0, 1.0]),
            "N" => (1.0, [1.0, 1.0, -2.0, 0.0, 0.0]),
            "J" => (1.0, [2.0, 1.0, -2.0, 0.0, 0.0]),
            "W" => (1.0, [2.0, 1.0, -3.0, 0.0, 0.0]),
            "Pa" => (1.0, [-1.0, 1.0, -2.0, 0.0, 0.0]),
            "Hz" => (1.0, [0.0, 0.0, -1.0, 0.0, 0.0]),
            "V" => (1.0, [2.0, 1.0, -3.0, -1.0, 0.0]),
            "min" => (60.0, [0.0, 0.0, 1.0, 0.0, 0.0]),
            "h" => (3600.0, [0.0, 0.0, 1.0, 0.0, 0.0]),
            "L" => (1e-3, [3.0, 0.0, 0.0, 0.0, 0.0]),
            _ => return None,
        })
    };
    if let Some(found) = unit(name) {
        return Ok(found);
    }
    let mut chars = name.chars();
    let prefix = match chars.next() {
        Some('k') => 1e3,
        Some('c') => 1e-2,
        Some('m') => 1e-3,
        Some('u') | Some('µ') => 1e-6,
        Some('n') => 1e-9,
        Some('M') => 1e6,
        Some('G') => 1e9,
        _ => 0.0,
    };
    match unit(chars.as_str()) {
        Some((scale, dims)) if prefix != 0.0 => Ok((prefix * scale, dims)),
        _ => Err(QuantityError(format!("the test runtime knows no unit '{}'", name))),
    }
}

/// Scale and dimension of a unit text: symbols, numbers, *, /, ^ and parentheses.
fn parse_unit(text: &str) -> Result<(f64, Dims), QuantityError> {
    let mut tokens: Vec<String> = Vec::new();
    let mut chars = text.chars().peekable();
    while let Some(&c) = chars.peek() {
        if c.is_alphabetic() || c == '_' {
            let mut word = String::new();
            while let Some(&c) = chars.peek() {
                if !(c.is_alphabetic() || c == '_') {
                    break;
                }
                word.push(c);
                chars.next();
            }
            tokens.push(word);
        } else if c.is_ascii_digit() {
            let mut number = String::new();
            while let Some(&c) = chars.peek() {
                if !(c.is_ascii_digit() || c == '.') {
                    break;
                }
                number.push(c);
                chars.next();
            }
            tokens.push(number);
        } else {
            if !c.is_whitespace() {
                tokens.push(c.to_string());
            }
            chars.next();
        }
    }
    if tokens.is_empty() {
        return Ok((1.0, NONE));
    }
    let mut at = 0;
    product(&tokens, &mut at)
}

fn atom(tokens: &[String], at: &mut usize) -> Result<(f64, Dims), QuantityError> {
    let token = tokens[*at].clone();
    *at += 1;
    let (mut scale, mut dims) = if token == "(" {
        let inner = product(tokens, at)?;
        *at += 1;
        inner
    } else if token.starts_with(|c: char| c.is_ascii_digit()) {
        (token.parse::<f64>().unwrap_or(1.0), NONE)
    } else {
        symbol(&token)?
    };
    if tokens.get(*at).map(String::as_str) == Some("^") {
        *at += 1;
        let mut sign = 1.0;
        if tokens.get(*at).map(String::as_str) == Some("-") {
            sign = -1.0;
            *at += 1;
        }
        let e = sign * tokens[*at].parse::<f64>().unwrap_or(1.0);
        *at += 1;
        scale = scale.powf(e);
        dims = dims.map(|d| d * e);
    }
    Ok((scale, dims))
}

fn product(tokens: &[String], at: &mut usize) -> Result<(f64, Dims), QuantityError> {
    let (mut scale, mut dims) = atom(tokens, at)?;
    while let Some(op) = tokens.get(*at).cloned().filter(|op| op == "*" || op == "/") {
        *at += 1;
        let (other_scale, other_dims) = atom(tokens, at)?;
        let sign = if op == "*" { 1.0 } else { -1.0 };
        scale = if op == "*" { scale * other_scale } else { scale / other_scale };
        for i in 0..5 {
            dims[i] += sign * other_dims[i];
        }
    }
    Ok((scale, dims))
}

#[derive(Clone, Debug)]
pub struct Quantity {
    value: f64,
    unit: String,
    uncertainty: Option<f64>,
    scale: f64,
    dims: Dims,
}

fn combine(a: &str, op: &str, b: &str) -> String {
    match (a.is_empty(), b.is_empty()) {
        (true, true) => String::new(),
        (false, true) => a.to_string(),
        (true, false) if op == "*" => b.to_string(),
        (true, false) => format!("1/({})", b),
        (false, false) => format!("({}){}({})", a, op, b),
    }
}

fn spread(a: &Quantity, b: &Quantity, da: f64, db: f64) -> Option<f64> {
    match (a.uncertainty, b.uncertainty) {
        (None, None) => None,
        (ua, ub) => Some((ua.unwrap_or(0.0) * da).hypot(ub.unwrap_or(0.0) * db)),
    }
}

impl Quantity {
    pub fn new(value: f64, unit: &str) -> Result<Quantity, QuantityError> {
        let (scale, dims) = parse_unit(unit)?;
        Ok(Quantity { value, unit: unit.to_string(), uncertainty: None, scale, dims })
    }

    pub fn with_uncertainty(value: f64, uncertainty: f64, unit: &str) -> Result<Quantity, QuantityError> {
        let (scale, dims) = parse_unit(unit)?;
        Ok(Quantity { value, unit: unit.to_string(), uncertainty: Some(uncertainty), scale, dims })
    }

    fn like(&self, value: f64, uncertainty: Option<f64>) -> Quantity {
        Quantity { value, unit: self.unit.clone(), uncertainty, scale: self.scale, dims: self.dims }
    }

    fn plain(&self, value: f64) -> Quantity {
        Quantity { value, unit: String::new(), uncertainty: None, scale: 1.0, dims: NONE }
    }

    /// Another quantity in this one's unit; panics on a dimension mismatch, as the
    /// generated arithmetic has no error path.
    fn in_my_unit(&self, other: &Quantity) -> Quantity {
        if self.dims != other.dims {
            panic!("Unit mismatch: expected '{}', got '{}'", self.unit, other.unit);
        }
        let factor = other.scale / self.scale;
        Quantity { value: other.value * factor, uncertainty: other.uncertainty.map(|u| u * factor), ..self.clone() }
    }

    pub fn to(&self, unit: &str) -> Result<Quantity, QuantityError> {
        let (scale, dims) = parse_unit(unit)?;
        if dims != self.dims {
            return Err(QuantityError(format!("cannot convert '{}' to '{}'", self.unit, unit)));
        }
        let factor = self.scale / scale;
        Ok(Quantity {
            value: self.value * factor,
            unit: unit.to_string(),
            uncertainty: self.uncertainty.map(|u| u * factor),
            scale,
            dims,
        })
    }

    pub fn powi(&self, exponent: i32) -> Result<Quantity, QuantityError> {
        self.powf(Quantity::new(exponent as f64, "")?)
    }

    pub fn powf(&self, exponent: Quantity) -> Result<Quantity, QuantityError> {
        let e = exponent.value;
        let unit = if self.unit.is_empty() { String::new() } else { format!("({})^{}", self.unit, e) };
        let d = e * self.value.powf(e - 1.0);
        Ok(Quantity {
            value: self.value.powf(e),
            unit,
            uncertainty: self.uncertainty.map(|u| (u * d).abs()),
            scale: self.scale.powf(e),
            dims: self.dims.map(|x| x * e),
        })
    }

    /// A run of sums, added from the left.
    pub fn sum(terms: &[&Quantity]) -> Quantity {
        terms[1..].iter().fold(terms[0].clone(), |total, term| &total + *term)
    }

    /// A run of products, multiplied from the left.
    pub fn product(terms: &[&Quantity]) -> Quantity {
        terms[1..].iter().fold(terms[0].clone(), |total, term| &total * *term)
    }

    // The built-ins generated code calls as methods.
    pub fn sqrt(&self) -> Quantity {
        self.powf(self.plain(0.5)).unwrap()
    }
    pub fn abs(&self) -> Quantity {
        self.like(self.value.abs(), self.uncertainty)
    }
    pub fn floor(&self) -> Quantity {
        self.like(self.value.floor(), None)
    }
    pub fn ceil(&self) -> Quantity {
        self.like(self.value.ceil(), None)
    }
    pub fn sin(&self) -> Quantity { self.plain(self.value.sin()) }
    pub fn cos(&self) -> Quantity { self.plain(self.value.cos()) }
    pub fn tan(&self) -> Quantity { self.plain(self.value.tan()) }
    pub fn exp(&self) -> Quantity { self.plain(self.value.exp()) }
    pub fn ln(&self) -> Quantity { self.plain(self.value.ln()) }
    pub fn log10(&self) -> Quantity { self.plain(self.value.log10()) }

    /// The magnitude in coherent SI units.
    pub fn canonical_magnitude(&self) -> f64 {
        self.value * self.scale
    }

    /// The script's `==`: equal within 1e-9 in the smaller unit of the two.
    pub fn kvn_eq(&self, other: &Quantity) -> bool {
        let other_here = self.in_my_unit(other);
        let tolerance = 1e-9 * if self.dims.iter().any(|d| *d != 0.0) { self.scale.min(other.scale) } else { 1.0 };
        (self.value - other_here.value).abs() * self.scale < tolerance
    }

    pub fn is_truthy(&self) -> bool {
        self.value.abs() > 1e-15
    }

    pub fn kvn_assert(&self, other: &Quantity) -> Result<(), QuantityError> {
        let other_here = self.in_my_unit(other);
        if (self.value - other_here.value).abs() <= 1e-12 + 1e-9 * other_here.value.abs() {
            Ok(())
        } else {
            Err(QuantityError(format!("assert failed: {} != {}", self, other)))
        }
    }

    pub fn kvn_exact_assert(&self, other: &Quantity) -> Result<(), QuantityError> {
        if self.value == other.value && self.unit == other.unit {
            Ok(())
        } else {
            Err(QuantityError(format!("exact_assert failed: {} != {}", self, other)))
        }
    }
}

impl fmt::Display for Quantity {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "{}", self.value)?;
        if let Some(u) = self.uncertainty {
            write!(f, " ± {}", u)?;
        }
        if !self.unit.is_empty() {
            write!(f, " {}", self.unit)?;
        }
        Ok(())
    }
}

impl<'a> Add<&'a Quantity> for &'a Quantity {
    type Output = Quantity;
    fn add(self, other: &Quantity) -> Quantity {
        let other = self.in_my_unit(other);
        self.like(self.value + other.value, spread(self, &other, 1.0, 1.0))
    }
}

impl<'a> Sub<&'a Quantity> for &'a Quantity {
    type Output = Quantity;
    fn sub(self, other: &Quantity) -> Quantity {
        let other = self.in_my_unit(other);
        self.like(self.value - other.value, spread(self, &other, 1.0, 1.0))
    }
}

impl<'a> Mul<&'a Quantity> for &'a Quantity {
    type Output = Quantity;
    fn mul(self, other: &Quantity) -> Quantity {
        let uncertainty = spread(self, other, other.value, self.value);
        let mut dims = self.dims;
        for i in 0..5 {
            dims[i] += other.dims[i];
        }
        Quantity {
            value: self.value * other.value,
            unit: combine(&self.unit, "*", &other.unit),
            uncertainty,
            scale: self.scale * other.scale,
            dims,
        }
    }
}

impl<'a> Div<&'a Quantity> for &'a Quantity {
    type Output = Quantity;
    fn div(self, other: &Quantity) -> Quantity {
        let uncertainty = spread(self, other, 1.0 / other.value, self.value / (other.value * other.value));
        let mut dims = self.dims;
        for i in 0..5 {
            dims[i] -= other.dims[i];
        }
        Quantity {
            value: self.value / other.value,
            unit: combine(&self.unit, "/", &other.unit),
            uncertainty,
            scale: self.scale / other.scale,
            dims,
        }
    }
}
