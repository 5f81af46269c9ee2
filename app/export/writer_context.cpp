#include "app/export/writer.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "data/access.h"
#include "data/dictionary.h"
#include "data/fields.h"
#include "runtime/pictures.h"

namespace sitedex::app::exporting {

namespace {

std::string_view clipped(std::string_view text, std::string_view blanks = " ") {
    const size_t end = text.find_last_not_of(blanks);
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

struct SnippetFields {
    data::FieldRef category = data::findField("HTM:CATEGORY");
    data::FieldRef type = data::findField("HTM:TYPEOFHTML");
    data::KeyDecl* key = data::CatHTML.findKey("HTM:KEYCATEGORYHTML");
};
const SnippetFields& snippetFields() {
    static const SnippetFields f;
    return f;
}

// A snippet without the white space at its end, so that it never adds an empty line.
std::string snippetText() {
    return std::string(clipped(data::CatHTML.memo(0), " \t\r\n"));
}

// Bytes that go into a link as they are; every other byte below 0x80 is percent-encoded. Bytes of
// UTF-8 characters stay, as browsers take them.
constexpr std::array<bool, 128> linkSafe() {
    std::array<bool, 128> safe{};
    for (char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:@/"))
        safe[size_t(c)] = true;
    return safe;
}
constexpr std::array<bool, 128> kLinkSafe = linkSafe();

// The bytes an HTML text (1) or attribute value (2) cannot hold as they are.
constexpr std::array<uint8_t, 256> htmlSpecial() {
    std::array<uint8_t, 256> special{};
    special[size_t('&')] = special[size_t('<')] = special[size_t('>')] = 3;
    special[size_t('"')] = 2;
    return special;
}
constexpr std::array<uint8_t, 256> kHtmlSpecial = htmlSpecial();

// The place of the first byte from i on that an HTML text (or attribute value) cannot hold as it
// is, or n. Most texts hold none: they are looked through sixteen bytes at a time.
template <bool kAttribute>
size_t nextSpecial(const char* p, size_t i, size_t n) {
    constexpr uint8_t kMask = kAttribute ? 2 : 1;
#if defined(__SSE2__)
    // '<' and '>' differ in one bit, as do '"' and '&'.
    const __m128i angle = _mm_set1_epi8('>'), two = _mm_set1_epi8(2);
    const __m128i amp = _mm_set1_epi8('&'), four = _mm_set1_epi8(4);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i angles = _mm_cmpeq_epi8(_mm_or_si128(v, two), angle);
        const __m128i amps = kAttribute ? _mm_cmpeq_epi8(_mm_or_si128(v, four), amp) : _mm_cmpeq_epi8(v, amp);
        if (const int hits = _mm_movemask_epi8(_mm_or_si128(angles, amps)))
            return i + size_t(__builtin_ctz(unsigned(hits)));
    }
#endif
    for (; i < n; ++i)
        if (kHtmlSpecial[static_cast<unsigned char>(p[i])] & kMask)
            return i;
    return n;
}

template <bool kAttribute>
void appendEscaped(std::string& out, std::string_view text) {
    const char* p = text.data();
    const size_t n = text.size();
    size_t run = 0;
    for (size_t i = nextSpecial<kAttribute>(p, 0, n); i < n; i = nextSpecial<kAttribute>(p, i + 1, n)) {
        std::string_view replacement;
        switch (p[i]) {
            case '&':
                replacement = "&amp;";
                break;
            case '<':
                replacement = "&lt;";
                break;
            case '>':
                replacement = "&gt;";
                break;
            default:
                replacement = "&quot;";
                break;
        }
        out.append(p + run, i - run);
        out.append(replacement);
        run = i + 1;
    }
    out.append(p + run, n - run);
}

}  // namespace

std::string_view snippetTypeText(Snippet s) {
    switch (s) {
        case Snippet::kReplaceTitle:
            return "Replace Title";
        case Snippet::kBeforeCategory:
            return "Before Category";
        case Snippet::kBeforeCategoryTitle:
            return "Before Category Title";
        case Snippet::kAfterCategoryTitle:
            return "After Category Title";
        case Snippet::kAfterCategory:
            return "After Category";
    }
    return {};
}

std::string WriterContext::snippet(std::string_view category, Snippet type) {
    const SnippetFields& f = snippetFields();
    data::CatHTML.clear();
    data::setString(f.category, category);
    data::setString(f.type, snippetTypeText(type));
    if (data::get(data::CatHTML, *f.key) != 0) {
        data::CatHTML.clear();
        return {};
    }
    return snippetText();
}

std::vector<std::string> WriterContext::pageSnippets(std::string_view category, bool skipReplaceTitle) {
    const SnippetFields& f = snippetFields();
    std::vector<std::string> found;
    data::CatHTML.clear();
    data::setString(f.category, category);
    if (data::set(*f.key, *f.key) != 0)
        return found;
    while (data::next(data::CatHTML) == 0) {
        if (!data::sameName(data::getString(f.category), category))
            break;
        if (skipReplaceTitle && data::getString(f.type).starts_with("Replace"))
            continue;
        std::string text = snippetText();
        if (!text.empty())
            found.push_back(std::move(text));
    }
    return found;
}

std::string WriterContext::dateText() const {
    return runtime::format("@d4", double(m_options.date));
}

void appendHtmlText(std::string& out, std::string_view text) {
    appendEscaped<false>(out, text);
}
void appendHtmlAttribute(std::string& out, std::string_view text) {
    appendEscaped<true>(out, text);
}

void appendFileLink(std::string& out, std::string_view fileName) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string link;
    for (char c : fileName) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 || kLinkSafe[b]) {
            link += c;
        } else {
            link += '%';
            link += kHex[b >> 4];
            link += kHex[b & 15];
        }
    }
    appendHtmlAttribute(out, link);
}

void appendNumber(std::string& out, int value) {
    out += std::to_string(value);
}

}  // namespace sitedex::app::exporting
