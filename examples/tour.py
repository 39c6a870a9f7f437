"""A short tour of what korvane offers so far. Run: python3 examples/tour.py"""

import korvane._core as core

print(f"korvane._core {core.__version__}")

# Dimension vectors: exponents of the nine base dimensions.
velocity = core.DimVector({"L": 1, "T": -1})
acceleration = velocity / core.DimVector({"T": 1})
force = core.DimVector({"M": 1}) * acceleration
print("velocity:", velocity)
print("acceleration:", acceleration, acceleration.to_dict())
print("force:", force, "as a vector:", force.vector)
print("velocity squared:", velocity**2)
print("built from pairs:", core.DimVector.from_pairs([("L", 2), ("M", 1), ("T", -3), ("I", -1)]))
print("dimensionless:", core.DimVector.dimensionless().is_dimensionless())
