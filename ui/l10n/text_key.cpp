#include "ui/l10n/text_key.h"

namespace ostrel::ui {
namespace {

namespace kinds {
constexpr TextParamKind Int = TextParamKind::Int;
constexpr TextParamKind Text = TextParamKind::Text;
constexpr TextParamKind Value = TextParamKind::Value;
}  // namespace kinds

// One array of parameter kinds per key (a getter's holds a single unused entry).
namespace params {
using namespace kinds;
#define OSTREL_TEXT_GROUP OSTREL_TEXT_NONE
#define OSTREL_TEXT(name, ...) constexpr TextParamKind name[] = {__VA_ARGS__ __VA_OPT__(, ) Int};
#include "ui/l10n/keys.def"
#undef OSTREL_TEXT
#undef OSTREL_TEXT_GROUP
}  // namespace params

constexpr std::size_t paramCount(std::size_t listed) { return listed - 1; }

const TextKeyInfo kInfos[] = {
#define OSTREL_TEXT_GROUP OSTREL_TEXT_NONE
#define OSTREL_TEXT(name, ...) {TextKey::name, #name, std::span(params::name, paramCount(std::size(params::name)))},
#include "ui/l10n/keys.def"
#undef OSTREL_TEXT
#undef OSTREL_TEXT_GROUP
};

}  // namespace

std::span<const TextKeyInfo> textKeyInfos() { return kInfos; }

const TextKeyInfo& textKeyInfo(TextKey key) { return kInfos[static_cast<std::size_t>(key)]; }

}  // namespace ostrel::ui
