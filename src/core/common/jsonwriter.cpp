/*
 * Builds JSON text from chained calls, with a stack of frames for the containers still open. In
 * ordered mode each piece goes straight to the output, and a frame only tells whether a comma is
 * due. With sorted keys each value is formatted into its own string and handed to the enclosing
 * frame, so the output receives nothing until the outermost container closes. Inside an object,
 * key() comes before each value. A number that isn't finite is written as null and remembered as
 * the error, and writing goes on.
 */
#include "common/jsonwriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tarnwick::common {

namespace {

constexpr char kHex[] = "0123456789abcdef";

} // namespace

JsonWriter::JsonWriter()
    : JsonWriter(Options{})
{
}

JsonWriter::JsonWriter(Options options)
    : m_options(options)
{
}

std::string JsonWriter::take()
{
    std::string out = std::move(m_out);
    // A moved-from string has no specified content, so it is emptied explicitly. The error and the
    // last key stay as they are.
    m_out.clear();
    return out;
}

// Copies unescaped stretches in one go: `run` is the start of the bytes not copied yet. For a"b
// the quote at 1 flushes "a" and sets `run` to 2, and the final append adds "b".
void JsonWriter::appendString(std::string &out, std::string_view utf8, bool escapeSlashes)
{
    out.reserve(out.size() + utf8.size() + 2);
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // Unsigned, so the bytes of multi-byte UTF-8 characters compare above 0x20 and pass
        // through unchanged, also where char is signed.
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && (c != '/' || !escapeSlashes))
            continue;
        out.append(utf8.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(escaped, sizeof escaped);
        }
        }
    }
    out.append(utf8.data() + run, utf8.size() - run);
    out += '"';
}

namespace {

// Whole numbers that a double holds exactly are written with all their digits
// ("dateAdded":700000000, not 7e+08), as people expect to read them; -0 keeps
// its sign through the shortest form.
bool appendWholeNumber(std::string &out, double value)
{
    constexpr double kExactLimit = 9007199254740992.0; // 2^53
    // The limit also keeps the cast to std::int64_t in range. 700000000.0 passes, while 0.5 and
    // 1e16 are left to the shortest form.
    if (!(std::abs(value) < kExactLimit) || value != std::trunc(value) || (value == 0 && std::signbit(value)))
        return false;
    JsonWriter::appendInteger(out, std::int64_t(value));
    return true;
}

} // namespace

bool JsonWriter::appendNumber(std::string &out, double value)
{
    if (!std::isfinite(value))
        return false;
    if (appendWholeNumber(out, value))
        return true;
    // The longest shortest form of a double has 24 characters, so to_chars can't run out of room.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
    return true;
}

// Not passed on to the double overload: 0.1f is written as 0.1 here, but widened first it would
// become 0.10000000149011612.
bool JsonWriter::appendNumber(std::string &out, float value)
{
    if (!std::isfinite(value))
        return false;
    if (appendWholeNumber(out, double(value)))
        return true;
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
    return true;
}

void JsonWriter::appendInteger(std::string &out, std::int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void JsonWriter::indent(std::string &out, std::size_t depth) const
{
    out += '\n';
    out.append(depth * 2, ' ');
}

// Must run before the value's own text, and before a new container's frame is pushed, since the
// comma belongs to the parent.
void JsonWriter::separate()
{
    if (m_stack.empty())
        return;
    Frame &frame = m_stack.back();
    if (frame.object)
        return; // key() wrote the separator already
    if (!frame.empty)
        m_out += ',';
    if (m_options.pretty)
        indent(m_out, m_stack.size());
    frame.empty = false;
}

// Takes the value whole, nested containers included. At the top level it goes to the output; in an
// object it is stored under the pending key; in an array it is joined to the text so far.
void JsonWriter::deliver(std::string value)
{
    if (m_stack.empty()) {
        m_out += value;
        return;
    }
    Frame &frame = m_stack.back();
    if (frame.object) {
        frame.members.emplace_back(std::move(frame.pendingKey), std::move(value));
        frame.pendingKey.clear();
    } else {
        if (!frame.empty)
            frame.text += ',';
        if (m_options.pretty)
            indent(frame.text, m_stack.size());
        frame.text += value;
    }
    frame.empty = false;
}

// `format` appends the value to whichever string it is given, so the callers needn't know the
// mode.
template <typename F>
JsonWriter &JsonWriter::scalar(F &&format)
{
    if (m_options.sortKeys) {
        std::string value;
        format(value);
        deliver(std::move(value));
    } else {
        separate();
        format(m_out);
    }
    return *this;
}

JsonWriter &JsonWriter::beginObject()
{
    // With sorted keys the opening bracket is added by closeContainer().
    if (!m_options.sortKeys) {
        separate();
        m_out += '{';
    }
    m_stack.push_back(Frame{.object = true});
    return *this;
}

JsonWriter &JsonWriter::beginArray()
{
    if (!m_options.sortKeys) {
        separate();
        m_out += '[';
    }
    m_stack.push_back(Frame{.object = false});
    return *this;
}

JsonWriter &JsonWriter::endObject()
{
    return closeContainer(true);
}

JsonWriter &JsonWriter::endArray()
{
    return closeContainer(false);
}

// Begin and end calls must balance. With sorted keys, {"b":[1,2],"a":3} first closes the array as
// "[1,2]", delivers it as member b, and then closes the object as {"a":3,"b":[1,2]}.
JsonWriter &JsonWriter::closeContainer(bool object)
{
    Q_ASSERT(!m_stack.empty() && m_stack.back().object == object);
    const char close = object ? '}' : ']';
    Frame frame = std::move(m_stack.back());
    // Popped before deliver() runs, so that the finished text lands in the parent and is indented
    // at the parent's depth.
    m_stack.pop_back();
    const std::size_t depth = m_stack.size();

    if (!m_options.sortKeys) {
        // An empty container stays "{}" or "[]", even when pretty.
        if (!frame.empty && m_options.pretty)
            indent(m_out, depth);
        m_out += close;
        return *this;
    }

    std::string text(1, object ? '{' : '[');
    if (object) {
        // Compares names by their bytes. Members with the same name are all kept, in the order
        // they were written.
        std::stable_sort(frame.members.begin(), frame.members.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        bool first = true;
        for (const auto &[name, value] : frame.members) {
            if (!first)
                text += ',';
            first = false;
            if (m_options.pretty)
                indent(text, depth + 1);
            appendString(text, name, m_options.escapeSlashes);
            text += m_options.pretty ? " : " : ":";
            text += value;
        }
    } else {
        text += frame.text;
    }
    if (!frame.empty && m_options.pretty)
        indent(text, depth);
    text += close;
    deliver(std::move(text));
    return *this;
}

JsonWriter &JsonWriter::key(std::string_view name)
{
    Q_ASSERT(!m_stack.empty() && m_stack.back().object);
    Frame &frame = m_stack.back();
    // Kept in both modes, so that refuse() can name the member.
    m_lastKey.assign(name);
    if (m_options.sortKeys) {
        frame.pendingKey.assign(name);
        return *this;
    }
    if (!frame.empty)
        m_out += ',';
    if (m_options.pretty)
        indent(m_out, m_stack.size());
    // Set here because separate() returns early for objects; the next key then writes its comma.
    frame.empty = false;
    appendString(m_out, name, m_options.escapeSlashes);
    if (m_options.pretty)
        m_out += " : ";
    else
        m_out += ':';
    return *this;
}

JsonWriter &JsonWriter::string(std::string_view utf8)
{
    return scalar([&](std::string &out) { appendString(out, utf8, m_options.escapeSlashes); });
}

JsonWriter &JsonWriter::string(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return string(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

JsonWriter &JsonWriter::integer(std::int64_t value)
{
    return scalar([&](std::string &out) { appendInteger(out, value); });
}

void JsonWriter::refuse()
{
    if (!m_error.isEmpty())
        return;
    // Inside an array, the member that holds the array.
    m_error = !m_lastKey.empty() ? QStringLiteral("“%1” isn't a finite number.").arg(QString::fromUtf8(m_lastKey))
                                 : QStringLiteral("A number isn't finite.");
}

JsonWriter &JsonWriter::number(double value)
{
    return scalar([&](std::string &out) {
        if (!appendNumber(out, value)) {
            refuse();
            // Keeps the text well-formed; ok() is what tells the caller that a number was lost.
            out += "null";
        }
    });
}

JsonWriter &JsonWriter::number(float value)
{
    return scalar([&](std::string &out) {
        if (!appendNumber(out, value)) {
            refuse();
            out += "null";
        }
    });
}

JsonWriter &JsonWriter::boolean(bool value)
{
    return scalar([&](std::string &out) { out += value ? "true" : "false"; });
}

JsonWriter &JsonWriter::null()
{
    return scalar([](std::string &out) { out += "null"; });
}

// Has to be one complete value: it gets its separator like any scalar, but its own indentation and
// member order stay as they are.
JsonWriter &JsonWriter::raw(std::string_view json)
{
    return scalar([&](std::string &out) { out += json; });
}

} // namespace tarnwick::common
