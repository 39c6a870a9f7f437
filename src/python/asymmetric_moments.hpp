// The Python class AsymmetricMoments, for the classes that hand out shape moments and
// half-widths.
#pragma once

#include "core/uncertainty/shapes.hpp"
#include "python/binding/class_def.hpp"

namespace korvane::python {

template <>
ClassDef& class_def<ShapeMoments>();

// A pair of half-widths as the tuple (σ⁻, σ⁺), or ValueError with the shape's message.
Ref half_widths_to_py(const Result<HalfWidths>& sigmas);

}  // namespace korvane::python
