// Placeholder translation unit so the static library is never empty.
namespace kq { int sdk_anchor = 0; }
