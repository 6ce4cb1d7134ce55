/*
 * Turns dragged library items into lines of plain text and reads them back from a drop. make()
 * joins the lines with line feeds, and items() splits a dropped text again, after which isSlot(),
 * parseSlot() and parseUuid() tell what a line holds. A drop may bring text from elsewhere, so the
 * slot parser answers nullopt for a line that doesn't fit.
 */
#include "gui/common/dragpayload.h"

#include "common/uuidtext.h"

#include <QMimeData>
#include <QUrl>

namespace tarnwick::gui::DragPayload {

QString sample(const QUuid &id)
{
    return common::uuidString(id);
}

QString folder(const QUuid &id)
{
    return kFolderPrefix + common::uuidString(id);
}

QString slot(int index)
{
    return kSlotPrefix + QString::number(index);
}

bool isSlot(const QString &item)
{
    return item.startsWith(kSlotPrefix);
}

std::optional<qint64> parseSlot(const QString &item)
{
    if (!isSlot(item))
        return std::nullopt;
    const QStringView rest = QStringView(item).mid(kSlotPrefix.size());
    qsizetype i = 0;
    if (!rest.isEmpty() && (rest.at(0) == QLatin1Char('+') || rest.at(0) == QLatin1Char('-')))
        i = 1;
    // At least one digit and at most 18, which fit a qint64 whatever they are: "slot:-7" gives -7,
    // "slot:+" gives none.
    if (i == rest.size() || rest.size() - i > 18)
        return std::nullopt;
    // Checked one by one because toLongLong() by itself would also take surrounding spaces.
    for (qsizetype k = i; k < rest.size(); ++k)
        if (rest.at(k) < QLatin1Char('0') || rest.at(k) > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 value = rest.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The caller owns the result, which has no parent.
QMimeData *make(const QStringList &items)
{
    auto *data = new QMimeData;
    data->setText(items.join(QLatin1Char('\n')));
    return data;
}

QStringList items(const QMimeData *data)
{
    if (!data || !data->hasText())
        return {};
    QStringList result;
    const QStringList lines = data->text().split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Text with CR LF line ends still carries the CR after the split, and parseSlot() would
        // reject it.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty())
            result.append(line);
    }
    return result;
}

QStringList localFiles(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    return files;
}

std::optional<QUuid> parseUuid(const QString &text)
{
    return common::parseUuid(QStringView(text));
}

} // namespace tarnwick::gui::DragPayload
