// The compiled part of {fmt}, built here from its headers so that the module needs no
// libfmt at run time. The explicit instantiations are those of fmt's own library build,
// which every other file takes as extern templates from <fmt/format.h>. The file
// wrappers of <fmt/os.h> are left out: nothing includes that header.
#include <fmt/format-inl.h>

static_assert(FMT_VERSION / 10000 == 9,
              "the instantiations below are those of {fmt} 9; check them against this version's src/format.cc");

FMT_BEGIN_NAMESPACE
namespace detail {

template auto dragonbox::to_decimal(float x) noexcept -> dragonbox::decimal_fp<float>;
template auto dragonbox::to_decimal(double x) noexcept -> dragonbox::decimal_fp<double>;

template locale_ref::locale_ref(const std::locale& loc);
template auto locale_ref::get<std::locale>() const -> std::locale;

template auto thousands_sep_impl(locale_ref) -> thousands_sep_result<char>;
template auto decimal_point_impl(locale_ref) -> char;
template void buffer<char>::append(const char*, const char*);
template void vformat_to(buffer<char>&, string_view, basic_format_args<FMT_BUFFER_CONTEXT(char)>, locale_ref);

template auto thousands_sep_impl(locale_ref) -> thousands_sep_result<wchar_t>;
template auto decimal_point_impl(locale_ref) -> wchar_t;
template void buffer<wchar_t>::append(const wchar_t*, const wchar_t*);

}  // namespace detail
FMT_END_NAMESPACE
