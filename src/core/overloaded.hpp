// Overloaded: one visitor for std::visit made of several lambdas.
#pragma once

namespace korvane {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace korvane
