#pragma once

#include <QString>

namespace tarnwick::gui {

// "1 sample", else the number and " samples" (0 included); plain, not
// plural-aware, as every count of the library browser.
QString sampleCountText(qint64 count);

// Bytes as a file size reads to the user: decimal units, "Zero KB", "1 byte",
// "512 bytes", "406 KB", "1.5 MB", "1.23 GB".
QString byteCountText(qint64 bytes);

// A record's date (seconds since 2001-01-01 UTC) with the day, abbreviated
// month and year of the current locale: "16 Dec 2026", "Dec 16, 2026".
QString abbreviatedDateText(double referenceSeconds);
// The same date with the locale's short time: "16 Dec 2026, 14:05".
QString abbreviatedDateTimeText(double referenceSeconds);
// The time of day alone, in the locale's short form: "14:05".
QString shortTimeText(double referenceSeconds);

// A fraction as a percentage with one fraction digit: "10.0%".
QString percentText(double fraction);

} // namespace tarnwick::gui
