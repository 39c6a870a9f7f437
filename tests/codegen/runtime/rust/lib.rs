//! A stand-in for the crate `korvane_core` that generated Rust files use: the one type
//! `Quantity` and just enough behind it to compile and run the test corpus. A quantity
//! owns its magnitude, unit text and uncertainty; units combine as text, with no
//! conversion.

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

#[derive(Clone, Debug)]
pub struct Quantity {
    value: f64,
    unit: String,
    uncertainty: Option<f64>,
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
        Ok(Quantity { value, unit: unit.to_string(), uncertainty: None })
    }

    pub fn with_uncertainty(value: f64, uncertainty: f64, unit: &str) -> Result<Quantity, QuantityError> {
        Ok(Quantity { value, unit: unit.to_string(), uncertainty: Some(uncertainty) })
    }

    pub fn to(&self, unit: &str) -> Result<Quantity, QuantityError> {
        if unit == self.unit {
            Ok(self.clone())
        } else {
            Err(QuantityError(format!("cannot convert '{}' to '{}'", self.unit, unit)))
        }
    }

    pub fn powi(&self, exponent: i32) -> Result<Quantity, QuantityError> {
        let unit = if self.unit.is_empty() { String::new() } else { format!("({})^{}", self.unit, exponent) };
        let d = (exponent as f64) * self.value.powi(exponent - 1);
        Ok(Quantity { value: self.value.powi(exponent), unit, uncertainty: self.uncertainty.map(|u| (u * d).abs()) })
    }

    pub fn powf(&self, exponent: Quantity) -> Result<Quantity, QuantityError> {
        let e = exponent.value;
        let unit = if self.unit.is_empty() { String::new() } else { format!("({})^{}", self.unit, e) };
        let d = e * self.value.powf(e - 1.0);
        Ok(Quantity { value: self.value.powf(e), unit, uncertainty: self.uncertainty.map(|u| (u * d).abs()) })
    }

    fn plain(&self, value: f64) -> Quantity {
        Quantity { value, unit: String::new(), uncertainty: None }
    }

    // The built-ins generated code calls as methods.
    pub fn sqrt(&self) -> Quantity {
        let unit = if self.unit.is_empty() { String::new() } else { format!("({})^0.5", self.unit) };
        Quantity { value: self.value.sqrt(), unit, uncertainty: None }
    }
    pub fn abs(&self) -> Quantity {
        Quantity { value: self.value.abs(), unit: self.unit.clone(), uncertainty: self.uncertainty }
    }
    pub fn floor(&self) -> Quantity {
        Quantity { value: self.value.floor(), unit: self.unit.clone(), uncertainty: None }
    }
    pub fn ceil(&self) -> Quantity {
        Quantity { value: self.value.ceil(), unit: self.unit.clone(), uncertainty: None }
    }
    pub fn sin(&self) -> Quantity { self.plain(self.value.sin()) }
    pub fn cos(&self) -> Quantity { self.plain(self.value.cos()) }
    pub fn tan(&self) -> Quantity { self.plain(self.value.tan()) }
    pub fn exp(&self) -> Quantity { self.plain(self.value.exp()) }
    pub fn ln(&self) -> Quantity { self.plain(self.value.ln()) }
    pub fn log10(&self) -> Quantity { self.plain(self.value.log10()) }

    /// A run of sums, added from the left.
    pub fn sum(terms: &[&Quantity]) -> Quantity {
        terms[1..].iter().fold(terms[0].clone(), |total, term| &total + *term)
    }

    /// A run of products, multiplied from the left.
    pub fn product(terms: &[&Quantity]) -> Quantity {
        terms[1..].iter().fold(terms[0].clone(), |total, term| &total * *term)
    }

    pub fn canonical_magnitude(&self) -> f64 {
        self.value
    }

    /// The script's `==`: equal within 1e-9.
    pub fn kvn_eq(&self, other: &Quantity) -> bool {
        (self.value - other.value).abs() < 1e-9
    }

    pub fn is_truthy(&self) -> bool {
        self.value.abs() > 1e-15
    }

    pub fn kvn_assert(&self, other: &Quantity) -> Result<(), QuantityError> {
        if (self.value - other.value).abs() <= 1e-12 + 1e-9 * other.value.abs() {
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
        Quantity { value: self.value + other.value, unit: self.unit.clone(), uncertainty: spread(self, other, 1.0, 1.0) }
    }
}

impl<'a> Sub<&'a Quantity> for &'a Quantity {
    type Output = Quantity;
    fn sub(self, other: &Quantity) -> Quantity {
        Quantity { value: self.value - other.value, unit: self.unit.clone(), uncertainty: spread(self, other, 1.0, 1.0) }
    }
}

impl<'a> Mul<&'a Quantity> for &'a Quantity {
    type Output = Quantity;
    fn mul(self, other: &Quantity) -> Quantity {
        let uncertainty = spread(self, other, other.value, self.value);
        Quantity { value: self.value * other.value, unit: combine(&self.unit, "*", &other.unit), uncertainty }
    }
}

impl<'a> Div<&'a Quantity> for &'a Quantity {
    type Output = Quantity;
    fn div(self, other: &Quantity) -> Quantity {
        let uncertainty = spread(self, other, 1.0 / other.value, self.value / (other.value * other.value));
        Quantity { value: self.value / other.value, unit: combine(&self.unit, "/", &other.unit), uncertainty }
    }
}
