#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::common {

// A small JSON writer that keeps members in the order they are written
// (QJsonObject sorts them) and writes floating-point numbers in their shortest
// exact form. A number that is not finite has no JSON form: the writer refuses
// it and remembers the first refusal; the caller decides what to do.
//
// Compact output escapes "/" as "\/", like the encoder that wrote the library
// documents we read. Files meant for people to open are written pretty, with
// member names sorted and "/" left alone.
class JsonWriter
{
public:
    struct Options
    {
        bool pretty = false;
        bool sortKeys = false;
        bool escapeSlashes = true;
    };

    JsonWriter();
    explicit JsonWriter(Options options);

    JsonWriter &beginObject();
    JsonWriter &endObject();
    JsonWriter &beginArray();
    JsonWriter &endArray();

    // Names the next value; only inside an object.
    JsonWriter &key(std::string_view name);

    JsonWriter &string(std::string_view utf8);
    JsonWriter &string(const QString &text);
    JsonWriter &integer(std::int64_t value);
    JsonWriter &number(double value);
    JsonWriter &number(float value);
    JsonWriter &boolean(bool value);
    JsonWriter &null();
    // A value that is already JSON, written by a writer with the same
    // options (kept from an earlier run); copied as it stands.
    JsonWriter &raw(std::string_view json);

    bool ok() const { return m_error.isEmpty(); }
    // The first refusal, naming the member it happened in where there is one.
    const QString &error() const { return m_error; }

    // The text written so far; complete once every container is closed.
    const std::string &text() const { return m_out; }
    std::string take();

    // Appends `utf8` as a quoted JSON string.
    static void appendString(std::string &out, std::string_view utf8, bool escapeSlashes);
    // Append the shortest text that reads back as exactly `value`; false, with
    // nothing appended, when the value is not finite.
    static bool appendNumber(std::string &out, double value);
    static bool appendNumber(std::string &out, float value);
    static void appendInteger(std::string &out, std::int64_t value);

private:
    struct Frame
    {
        bool object = false;
        bool empty = true;
        // With sorted keys, a container is assembled here and written out
        // when it closes.
        std::string text;
        std::vector<std::pair<std::string, std::string>> members;
        std::string pendingKey;
    };

    // Ordered mode: writes the separators in front of the next value.
    void separate();
    // Sorted mode: hands a finished value to the enclosing container.
    void deliver(std::string value);
    template <typename F>
    JsonWriter &scalar(F &&format);
    JsonWriter &closeContainer(bool object);
    void indent(std::string &out, std::size_t depth) const;
    void refuse();

    Options m_options;
    std::string m_out;
    std::vector<Frame> m_stack;
    std::string m_lastKey;
    QString m_error;
};

} // namespace tarnwick::common
