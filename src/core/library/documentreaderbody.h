// The reader of "library.json", compiled once for each simdjson kernel it
// runs on: the including file names the kernel's namespace in
// TARNWICK_READER_KERNEL and includes <simdjson.h> (with the instruction set
// that kernel needs) first. Only documentreader*.cpp include this.

namespace tarnwick::library::TARNWICK_READER_KERNEL {

// Turns JSON text into library records in one forward pass with simdjson's on-demand parser, which
// converts values only when they are asked for. The entry points decode(), decodeSample() and
// decodeSource() prepare a padded buffer, start a parser and hand the root to a chain of small
// readers: readObject() and forEachElement() walk containers, and the leaf readers convert single
// values. An error is thrown as a Failure, gathers its path while it passes through the
// containers, and becomes a sentence in describe(). Parser, padded text and document must stay
// alive until the records are built.
static_assert(kDocumentReadPadding >= simdjson::SIMDJSON_PADDING);

namespace {

namespace od = simdjson::ondemand;
using simdjson::error_code;

// Thrown inside the reader only; the path is collected on the way out.
struct Failure
{
    // Selects the sentence describe() writes. For notUtf8 and empty that sentence leaves the path
    // out.
    enum class Kind {
        syntax,
        notUtf8,
        empty,
        missing,
        wrongType,
        notUuid,
        outOfRange,
    };

    Kind kind;
    // Innermost first: "duration", "[3]", "samples".
    std::vector<QString> path;
};

// Starts with an empty path: the containers the exception passes through add their own key or
// index.
[[noreturn]] void raise(Failure::Kind kind)
{
    throw Failure{kind, {}};
}

// Folds simdjson's many codes into the few kinds that have a message of their own. Whatever has no
// case here, such as an unclosed string, counts as a syntax error.
Failure::Kind kindOf(error_code error)
{
    switch (error) {
    case simdjson::INCORRECT_TYPE:
        return Failure::Kind::wrongType;
    case simdjson::NUMBER_OUT_OF_RANGE:
        return Failure::Kind::outOfRange;
    case simdjson::UTF8_ERROR:
        return Failure::Kind::notUtf8;
    case simdjson::EMPTY:
        return Failure::Kind::empty;
    default:
        return Failure::Kind::syntax;
    }
}

[[noreturn]] void raise(error_code error)
{
    raise(kindOf(error));
}

// Whether a document that is not an object is still JSON: an array, a string
// or a number, judged by its first character, or one of the three literals.
bool isWellFormedScalarOrArray(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return false;
    // A rough test is enough, because the document is refused either way and only the message
    // depends on the answer: [1, 2] is reported as not being an object, a bare hello as not being
    // JSON.
    const char first = text.front();
    return first == '[' || first == '"' || first == '-' || (first >= '0' && first <= '9') || text == "true"
        || text == "false" || text == "null";
}

// Unwraps a simdjson result or throws its error, so that a reading step can be a single
// expression. T must be default-constructible.
template <typename T>
T take(simdjson::simdjson_result<T> &&result)
{
    T value;
    if (const error_code error = std::move(result).get(value))
        raise(error);
    return value;
}

// A required value of the wrong type; null counts as missing.
[[noreturn]] void raiseType(od::value &value, error_code error)
{
    if (error == simdjson::INCORRECT_TYPE) {
        // get() returns an error code that is zero on success, so the condition below means that
        // the check worked and the value is null. A name given as null is thus reported as
        // missing, a name given as 5 as having the wrong type.
        bool isNull = false;
        if (!value.is_null().get(isNull) && isNull)
            raise(Failure::Kind::missing);
    }
    raise(error);
}

// QString::fromUtf8 drops a leading byte-order mark, but inside a value it
// is a character like any other: a name that starts with one must read back
// as it was written.
QString stringFromUtf8(std::string_view text)
{
    if (!text.starts_with("\xEF\xBB\xBF"))
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    // ConvertInitialBom keeps the mark as the character U+FEFF. Stateless fits because the whole
    // text is handed over in one call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(text.data(), qsizetype(text.size())));
}

// The view points into the parser's string buffer, where escapes are already resolved. Converting
// to QString copies the text, so the result outlives the parser.
QString readString(od::value &value)
{
    std::string_view text;
    if (const error_code error = value.get_string().get(text))
        raiseType(value, error);
    return stringFromUtf8(text);
}

QUuid readUuid(od::value &value)
{
    std::string_view text;
    if (const error_code error = value.get_string().get(text))
        raiseType(value, error);
    // A string that doesn't parse gets its own kind, so "abc" is reported as no valid UUID while
    // the number 5 is reported as a wrong type.
    const auto uuid = common::parseUuid(text);
    if (!uuid)
        raise(Failure::Kind::notUuid);
    return *uuid;
}

// Whole numbers are accepted too: 44100 and 44100.0 read alike.
double readDouble(od::value &value)
{
    double number = 0;
    if (const error_code error = value.get_double().get(number))
        raiseType(value, error);
    return number;
}

// The exact integer read comes first because a double holds every whole number only up to 2^53:
// going through a double, 9007199254740993 would come back as 9007199254740992.
qint64 readInteger(od::value &value)
{
    int64_t number = 0;
    const error_code error = value.get_int64().get(number);
    if (!error)
        return number;
    // Only INCORRECT_TYPE leads to the second attempt, which relies on a failed get_int64()
    // leaving the value unread. Strings and null get this far as well and are then refused by
    // get_double().
    if (error != simdjson::INCORRECT_TYPE)
        raiseType(value, error);
    // A whole number written with a fraction or an exponent ("2.0", "1e3").
    double real = 0;
    if (const error_code realError = value.get_double().get(real))
        raiseType(value, realError);
    // 2.5 stops here because it truncates to 2, while 1e3 goes on as 1000.
    if (real != std::trunc(real))
        raise(Failure::Kind::wrongType);
    // The limits are -2^63 and 2^63, both exact as doubles. The upper one is excluded because the
    // largest qint64 is 2^63 - 1, and casting a double outside the range is undefined behaviour.
    if (!(real >= -9.223372036854775808e18 && real < 9.223372036854775808e18))
        raise(Failure::Kind::outOfRange);
    return qint64(real);
}

// Whether `number` lies exactly halfway between two neighbouring floats.
bool isFloatMidpoint(double number)
{
    const double magnitude = std::abs(number);
    // For example, 1 + 2^-24 lies midway between the floats 1 and 1 + 2^-23. Of the 29 low bits a
    // float drops, it has only the topmost set, which is 0x10000000.
    if (magnitude >= double(std::numeric_limits<float>::min())) {
        // Normal floats keep 23 of the double's 52 mantissa bits: a midpoint
        // has the next bit set and nothing below it.
        return (std::bit_cast<std::uint64_t>(number) & 0x1FFFFFFFu) == 0x10000000u;
    }
    // Below the normal range floats are 2^-149 apart: a midpoint is an odd
    // multiple of 2^-150.
    const double steps = std::ldexp(magnitude, 150);
    // On this scale the smallest float, 2^-149, is 2 and therefore even, while 2^-150 is 1,
    // halfway between zero and that float. A value with a fraction left over is no midpoint.
    return steps == std::floor(steps) && std::fmod(steps, 2.0) == 1.0;
}

// Peaks are written as the shortest text of a float. Reading through a double
// is exact except where the double lands exactly halfway between two floats;
// there the text itself decides.
float readFloat(od::value &value)
{
    const double number = readDouble(value);
    // Narrowing can overflow: 1e39 is an ordinary double but becomes infinite as a float, and is
    // refused.
    float result = float(number);
    if (!std::isfinite(result))
        raise(Failure::Kind::outOfRange);
    // Text slightly above a midpoint may round to the midpoint itself as a double; narrowing then
    // breaks the tie towards the even neighbour, which can be the float below. Parsing the text
    // directly sees the digits the double lost.
    if (isFloatMidpoint(number)) [[unlikely]] {
        std::string_view token = value.raw_json_token();
        while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n'
                                  || token.back() == '\r'))
            token.remove_suffix(1);
        float exact = 0;
        // If this parse fails, the value rounded through the double stands.
        const auto parsed = std::from_chars(token.data(), token.data() + token.size(), exact);
        if (parsed.ec == std::errc() && std::isfinite(exact))
            result = exact;
    }
    return result;
}

bool isNull(od::value &value)
{
    bool null = false;
    if (const error_code error = value.is_null().get(null))
        raise(error);
    return null;
}

template <typename T, typename Read>
std::optional<T> readOptional(od::value &value, Read read)
{
    // The null test must come first. It leaves a value that isn't null unread, so read() can still
    // take it. For the optional members of the document, null has the same effect as leaving the
    // key out.
    if (isNull(value))
        return std::nullopt;
    return read(value);
}

template <typename Each>
void forEachElement(od::value &value, Each each)
{
    od::array array;
    if (const error_code error = value.get_array().get(array))
        raiseType(value, error);
    std::size_t index = 0;
    for (auto element : array) {
        try {
            // Taken inside the try, so that an element that can't even be started is reported with
            // its index.
            od::value item = take(std::move(element));
            each(item);
        } catch (Failure &failure) {
            // The exception is caught by reference and rethrown with a plain throw, so the same
            // object travels on and each level extends one path.
            failure.path.push_back(QStringLiteral("[%1]").arg(index));
            throw;
        }
        ++index;
    }
}

// Keeps the order of the text and any duplicates; an empty list gives an empty vector.
template <typename T, typename Read>
std::vector<T> readArray(od::value &value, Read read)
{
    std::vector<T> result;
    forEachElement(value, [&](od::value &item) { result.push_back(read(item)); });
    return result;
}

// Walks an object's members, handing each known one to `member`, which
// returns the bit of the key it read or 0 for a key it doesn't know.
// Afterwards every bit of `required` must have been seen.
template <typename Member>
void readObject(od::value &value, const char *const *names, std::uint32_t required, Member member)
{
    od::object object;
    if (const error_code error = value.get_object().get(object))
        raiseType(value, error);
    // Bit n stands for names[n], so the order of the names and the bits returned by the member
    // function must be kept in step when a key is added.
    std::uint32_t seen = 0;
    for (auto field : object) {
        od::field entry = take(std::move(field));
        // The unescaped key lies in the parser's string buffer, not in the member's value, so the
        // catch block can still use it after part of the value has been read.
        const std::string_view key = take(entry.unescaped_key());
        od::value item = entry.value();
        try {
            // Optional and unknown keys both yield 0, so their absence is never reported. The
            // value of an unknown key stays unread and simdjson skips it when the loop moves on. A
            // repeated key is assigned again, so its last value wins.
            seen |= member(key, item);
        } catch (Failure &failure) {
            failure.path.push_back(QString::fromUtf8(key.data(), qsizetype(key.size())));
            throw;
        }
    }
    // A region holding only "sourceID" has seen 0b001 of 0b111. That leaves 0b110, whose lowest
    // set bit is number 1, so names[1], "startFrame", is reported. Further missing keys are not
    // named.
    const std::uint32_t missing = required & ~seen;
    if (missing) {
        const int bit = std::countr_zero(missing);
        throw Failure{Failure::Kind::missing, {QString::fromLatin1(names[bit])}};
    }
}

std::vector<QString> readTags(od::value &value)
{
    return readArray<QString>(value, readString);
}

std::vector<float> readPeaks(od::value &value)
{
    std::vector<float> peaks;
    // Only a reservation: a list of any other length is read as it stands.
    peaks.reserve(160);
    forEachElement(value, [&](od::value &item) { peaks.push_back(readFloat(item)); });
    return peaks;
}

std::vector<QUuid> readUuids(od::value &value)
{
    return readArray<QUuid>(value, readUuid);
}

// Null marks an empty slot and keeps its place in the list, so an element's position remains its
// slot number. The length of the list is not checked here.
std::vector<std::optional<QUuid>> readSlots(od::value &value)
{
    return readArray<std::optional<QUuid>>(value,
                                           [](od::value &item) { return readOptional<QUuid>(item, readUuid); });
}

SampleRegion readRegion(od::value &value)
{
    static const char *const names[] = {"sourceID", "startFrame", "endFrame"};
    SampleRegion region;
    readObject(value, names, 0b111, [&](std::string_view key, od::value &item) -> std::uint32_t {
        // The comma operator stores the value first and then yields the key's bit. The record
        // readers below use the same form, with 0 for optional members.
        if (key == "sourceID")
            return region.sourceID = readUuid(item), 1u << 0;
        if (key == "startFrame")
            return region.startFrame = readInteger(item), 1u << 1;
        if (key == "endFrame")
            return region.endFrame = readInteger(item), 1u << 2;
        return 0;
    });
    return region;
}

Sample readSample(od::value &value)
{
    static const char *const names[] = {"id",         "name",     "fileName", "duration", "sampleRate",
                                        "channels",   "frameCount", "fileSize", "peaks",    "dateAdded"};
    Sample s;
    // The ten names above are required. "folderID", "tags" and "region" have no bit and may be
    // absent or null.
    readObject(value, names, 0b11'1111'1111, [&](std::string_view key, od::value &item) -> std::uint32_t {
        if (key == "id")
            return s.id = readUuid(item), 1u << 0;
        if (key == "name")
            return s.name = readString(item), 1u << 1;
        if (key == "fileName")
            return s.fileName = readString(item), 1u << 2;
        if (key == "duration")
            return s.duration = readDouble(item), 1u << 3;
        if (key == "sampleRate")
            return s.sampleRate = readDouble(item), 1u << 4;
        if (key == "channels")
            return s.channels = readInteger(item), 1u << 5;
        if (key == "frameCount")
            return s.frameCount = readInteger(item), 1u << 6;
        if (key == "fileSize")
            return s.fileSize = readInteger(item), 1u << 7;
        if (key == "peaks")
            return s.peaks = readPeaks(item), 1u << 8;
        if (key == "dateAdded")
            return s.dateAdded = readDouble(item), 1u << 9;
        if (key == "folderID")
            return s.folderID = readOptional<QUuid>(item, readUuid), 0;
        // Null reads as an empty list here, whereas readSource() requires the list and reports
        // null as missing.
        if (key == "tags")
            return s.tags = readOptional<std::vector<QString>>(item, readTags).value_or(std::vector<QString>{}), 0;
        if (key == "region")
            return s.region = readOptional<SampleRegion>(item, readRegion), 0;
        return 0;
    });
    return s;
}

SourceAudio readSource(od::value &value)
{
    static const char *const names[] = {"id",       "name",       "fileName", "originalPath",
                                        "duration", "sampleRate", "channels", "frameCount",
                                        "fileSize", "peaks",      "dateAdded", "tags"};
    SourceAudio s;
    // All twelve members are required, so a recording, unlike a sample, has no optional ones.
    readObject(value, names, 0b1111'1111'1111, [&](std::string_view key, od::value &item) -> std::uint32_t {
        if (key == "id")
            return s.id = readUuid(item), 1u << 0;
        if (key == "name")
            return s.name = readString(item), 1u << 1;
        if (key == "fileName")
            return s.fileName = readString(item), 1u << 2;
        if (key == "originalPath")
            return s.originalPath = readString(item), 1u << 3;
        if (key == "duration")
            return s.duration = readDouble(item), 1u << 4;
        if (key == "sampleRate")
            return s.sampleRate = readDouble(item), 1u << 5;
        if (key == "channels")
            return s.channels = readInteger(item), 1u << 6;
        if (key == "frameCount")
            return s.frameCount = readInteger(item), 1u << 7;
        if (key == "fileSize")
            return s.fileSize = readInteger(item), 1u << 8;
        if (key == "peaks")
            return s.peaks = readPeaks(item), 1u << 9;
        if (key == "dateAdded")
            return s.dateAdded = readDouble(item), 1u << 10;
        if (key == "tags")
            return s.tags = readTags(item), 1u << 11;
        return 0;
    });
    return s;
}

Folder readFolder(od::value &value)
{
    static const char *const names[] = {"id", "name"};
    Folder f;
    // Only the form of "parentID" is checked, not whether a folder with that id exists.
    readObject(value, names, 0b11, [&](std::string_view key, od::value &item) -> std::uint32_t {
        if (key == "id")
            return f.id = readUuid(item), 1u << 0;
        if (key == "name")
            return f.name = readString(item), 1u << 1;
        if (key == "parentID")
            return f.parentID = readOptional<QUuid>(item, readUuid), 0;
        return 0;
    });
    return f;
}

SampleSet readSet(od::value &value)
{
    static const char *const names[] = {"id", "name", "slots", "created", "modified"};
    SampleSet s;
    // "lastSent" is the one member that may be absent or null; the other two times must be
    // numbers.
    readObject(value, names, 0b11111, [&](std::string_view key, od::value &item) -> std::uint32_t {
        if (key == "id")
            return s.id = readUuid(item), 1u << 0;
        if (key == "name")
            return s.name = readString(item), 1u << 1;
        if (key == "slots")
            return s.slots = readSlots(item), 1u << 2;
        if (key == "created")
            return s.created = readDouble(item), 1u << 3;
        if (key == "modified")
            return s.modified = readDouble(item), 1u << 4;
        if (key == "lastSent")
            return s.lastSent = readOptional<double>(item, readDouble), 0;
        return 0;
    });
    return s;
}

ImportRecord readImport(od::value &value)
{
    static const char *const names[] = {"id", "name", "date", "sourcePath", "sampleIDs", "folderIDs"};
    ImportRecord r;
    readObject(value, names, 0b111111, [&](std::string_view key, od::value &item) -> std::uint32_t {
        if (key == "id")
            return r.id = readUuid(item), 1u << 0;
        if (key == "name")
            return r.name = readString(item), 1u << 1;
        if (key == "date")
            return r.date = readDouble(item), 1u << 2;
        if (key == "sourcePath")
            return r.sourcePath = readString(item), 1u << 3;
        if (key == "sampleIDs")
            return r.sampleIDs = readUuids(item), 1u << 4;
        if (key == "folderIDs")
            return r.folderIDs = readUuids(item), 1u << 5;
        if (key == "setID")
            return r.setID = readOptional<QUuid>(item, readUuid), 0;
        if (key == "rootFolderID")
            return r.rootFolderID = readOptional<QUuid>(item, readUuid), 0;
        // Stored without the value_or() used for a sample's tags, so a list that is null can still
        // be told from an empty one.
        if (key == "sourceIDs")
            return r.sourceIDs = readOptional<std::vector<QUuid>>(item, readUuids), 0;
        return 0;
    });
    return r;
}

// Reads a list of large records, noting where each one's object lies in the
// text: from its "{" to its "}".
template <typename Record, typename Read>
std::vector<Record> readSpannedArray(od::document &document, od::value &value, Read read, const char *text,
                                     std::vector<RecordSpan> *spans)
{
    // With no spans wanted, the list is read like any other and no locations are looked up.
    if (!spans)
        return readArray<Record>(value, read);
    std::vector<Record> result;
    forEachElement(value, [&](od::value &item) {
        // Must be taken before the read, which moves the parser on. The pointer lies in the buffer
        // being parsed, so `text` has to be the start of that same buffer for the subtraction
        // below to give an offset.
        const char *start = item.raw_json_token().data();
        result.push_back(read(item));
        // The object is read to its end: what follows is the next "," or "]".
        const char *end = nullptr;
        if (document.current_location().get(end))
            raise(Failure::Kind::syntax);
        // The location found is that of the next token, so blanks before it have to be cut off. In
        // {"a":1} ,{"a":2} the comma is at 8; stepping back to just after the brace gives 7, hence
        // offset 0 and length 7.
        while (end > start && end[-1] != '}')
            --end;
        // Added after its record was read, which keeps both lists parallel. `exact` starts as
        // false because nothing here compares the text with what the writer would produce.
        spans->push_back({quint64(start - text), quint32(end - start), false});
    });
    // Kept for as long as the library is open: no room to spare from the
    // list's growth.
    result.shrink_to_fit();
    // The list given must start out empty: spans are appended, never replaced.
    spans->shrink_to_fit();
    return result;
}

std::set<qint64> readSlotNumbers(od::value &value)
{
    // The set sorts and drops repeats: [7, 3, 7] gives 3 and 7. The range isn't checked here, so
    // -1 or 250 is kept.
    std::set<qint64> numbers;
    forEachElement(value, [&](od::value &item) { numbers.insert(readInteger(item)); });
    return numbers;
}

LibraryDocument readDocument(od::document &document, std::string_view text, DocumentSpans *spans)
{
    {
        od::object object;
        // Reached when the root is no object. A list or a plain value is JSON of the wrong type;
        // other text that simdjson calls INCORRECT_TYPE is no JSON at all; the remaining errors
        // keep their own kind.
        if (const error_code error = document.get_object().get(object))
            raise(isWellFormedScalarOrArray(text) ? Failure::Kind::wrongType : error == simdjson::INCORRECT_TYPE
                      ? Failure::Kind::syntax
                      : kindOf(error));
        LibraryDocument doc;
        bool sawSamples = false;
        // Does for the root what readObject() does for a value. Keys may come in any order, and
        // one that matches no branch is passed over with its value unread.
        for (auto field : object) {
            od::field entry = take(std::move(field));
            const std::string_view key = take(entry.unescaped_key());
            od::value item = entry.value();
            try {
                if (key == "version") {
                    // Null leaves the version empty, just as an absent key does, and isVersion1()
                    // counts both as version 1.
                    doc.version = readOptional<qint64>(item, readInteger);
                } else if (key == "samples") {
                    // Not wrapped in readOptional(), so null is reported as missing, the same
                    // outcome as leaving the key out.
                    doc.samples = readSpannedArray<Sample>(document, item, readSample, text.data(),
                                                           spans ? &spans->samples : nullptr);
                    sawSamples = true;
                } else if (key == "folders") {
                    doc.folders = readOptional<std::vector<Folder>>(
                        item, [](od::value &v) { return readArray<Folder>(v, readFolder); });
                } else if (key == "sets") {
                    doc.sets = readOptional<std::vector<SampleSet>>(
                        item, [](od::value &v) { return readArray<SampleSet>(v, readSet); });
                } else if (key == "slots") {
                    doc.slots = readOptional<std::vector<std::optional<QUuid>>>(item, readSlots);
                } else if (key == "protectedSlots") {
                    doc.protectedSlots = readOptional<std::set<qint64>>(item, readSlotNumbers);
                } else if (key == "imports") {
                    doc.imports = readOptional<std::vector<ImportRecord>>(
                        item, [](od::value &v) { return readArray<ImportRecord>(v, readImport); });
                } else if (key == "sources") {
                    doc.sources = readOptional<std::vector<SourceAudio>>(item, [&](od::value &v) {
                        return readSpannedArray<SourceAudio>(document, v, readSource, text.data(),
                                                             spans ? &spans->sources : nullptr);
                    });
                }
            } catch (Failure &failure) {
                failure.path.push_back(QString::fromUtf8(key.data(), qsizetype(key.size())));
                throw;
            }
        }
        // Nothing may follow the document's object.
        const char *location = nullptr;
        // Once the text is used up simdjson answers OUT_OF_BOUNDS; any other answer means that
        // something is left, as in "{} {}". This test comes before the one for samples, so
        // leftover text is reported first.
        if (document.current_location().get(location) != simdjson::OUT_OF_BOUNDS)
            raise(Failure::Kind::syntax);
        if (!sawSamples)
            throw Failure{Failure::Kind::missing, {QStringLiteral("samples")}};
        return doc;
    }
}

QString describe(const Failure &failure)
{
    QString where;
    // The path was collected from the inside out and is therefore read backwards: "endFrame",
    // "region", "[3]", "samples" becomes samples[3].region.endFrame. A dot goes before a name but
    // not before an index.
    for (auto it = failure.path.rbegin(); it != failure.path.rend(); ++it) {
        if (!where.isEmpty() && !it->startsWith(QLatin1Char('[')))
            where += QLatin1Char('.');
        where += *it;
    }
    // An empty path means that no member or element was being read when the failure arose, so some
    // kinds have a second sentence that names none.
    switch (failure.kind) {
    case Failure::Kind::syntax:
        return where.isEmpty() ? QStringLiteral("The data isn't valid JSON.")
                               : QStringLiteral("The data isn't valid JSON (in “%1”).").arg(where);
    case Failure::Kind::notUtf8:
        return QStringLiteral("The data isn't valid UTF-8.");
    case Failure::Kind::empty:
        return QStringLiteral("The file is empty.");
    case Failure::Kind::missing:
        return QStringLiteral("The value “%1” is missing.").arg(where);
    case Failure::Kind::wrongType:
        return where.isEmpty() ? QStringLiteral("The data isn't a JSON object.")
                               : QStringLiteral("The value “%1” has the wrong type.").arg(where);
    case Failure::Kind::notUuid:
        return QStringLiteral("The value “%1” isn't a valid UUID.").arg(where);
    case Failure::Kind::outOfRange:
        return QStringLiteral("The value “%1” is out of range.").arg(where);
    }
    return {};
}

// The text as simdjson reads it: in place when the buffer has room for its
// padding past the end, else from a padded copy kept in `copy`, which `json`
// then views, so that locations in the document are locations in `json`.
simdjson::padded_string_view paddedView(std::string_view &json, std::size_t capacity, simdjson::padded_string &copy)
{
    // `capacity` is the size of the whole buffer, not the spare room: a text of 1000 bytes is read
    // in place only from 1000 + SIMDJSON_PADDING upwards. The default 0 therefore leads to a copy.
    if (capacity < json.size() + simdjson::SIMDJSON_PADDING) {
        copy = simdjson::padded_string(json);
        json = std::string_view(copy.data(), copy.size());
        capacity = copy.size() + simdjson::SIMDJSON_PADDING;
    }
    return simdjson::padded_string_view(json.data(), json.size(), capacity);
}

} // namespace

std::expected<LibraryDocument, DocumentError> decode(std::string_view json, std::size_t capacity,
                                                     DocumentSpans *spans)
{
    try {
        // Parser and copy are declared before the document, which refers to both, so they are
        // destroyed after it.
        od::parser parser;
        simdjson::padded_string copy;
        od::document document = take(parser.iterate(paddedView(json, capacity, copy)));
        // paddedView() may have pointed `json` at the copy, so this passes the text actually being
        // parsed. The copy holds the same bytes, which is why the offsets also fit the caller's
        // text.
        return readDocument(document, json, spans);
    } catch (const Failure &failure) {
        // Spans noted before the failure stay in the caller's lists, so they are complete only
        // when a document is returned.
        return std::unexpected(DocumentError{describe(failure)});
    } catch (const std::bad_alloc &) {
        return std::unexpected(DocumentError{QStringLiteral("There isn't enough memory to read the library.")});
    }
}

namespace {

// Samples and recordings are separate instantiations, so each kind has its own parser per thread,
// whose buffers are reused from call to call. The record returned must own its data, because the
// next call overwrites those buffers.
template <typename Record>
std::expected<Record, DocumentError> decodeOne(std::string_view json, std::size_t capacity,
                                               Record (*read)(od::value &))
{
    try {
        // One parser for the thread: records are checked by the hundred thousand.
        thread_local od::parser parser;
        simdjson::padded_string copy;
        od::document document = take(parser.iterate(paddedView(json, capacity, copy)));
        od::value value = take(document.get_value());
        Record record = read(value);
        const char *location = nullptr;
        // The text must hold exactly one record: a piece that also takes in the comma after the
        // record is refused.
        if (document.current_location().get(location) != simdjson::OUT_OF_BOUNDS)
            raise(Failure::Kind::syntax);
        return record;
    } catch (const Failure &failure) {
        return std::unexpected(DocumentError{describe(failure)});
    } catch (const std::bad_alloc &) {
        return std::unexpected(DocumentError{QStringLiteral("There isn't enough memory to read the library.")});
    }
}

} // namespace

// The path in an error starts at the record itself, such as region.endFrame, since no list
// surrounds it here.
std::expected<Sample, DocumentError> decodeSample(std::string_view json, std::size_t capacity)
{
    return decodeOne<Sample>(json, capacity, readSample);
}

std::expected<SourceAudio, DocumentError> decodeSource(std::string_view json, std::size_t capacity)
{
    return decodeOne<SourceAudio>(json, capacity, readSource);
}

} // namespace tarnwick::library::TARNWICK_READER_KERNEL
