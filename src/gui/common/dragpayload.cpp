#include "gui/common/dragpayload.h"

#include <QMimeData>

namespace tarnwick::gui::DragPayload {

QString sample(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString folder(const QUuid &id)
{
    return kFolderPrefix + id.toString(QUuid::WithoutBraces).toUpper();
}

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
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty())
            result.append(line);
    }
    return result;
}

std::optional<QUuid> parseUuid(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (int i = 0; i < 36; ++i) {
        const QChar c = text.at(i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-'))
                return std::nullopt;
        } else if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                     || (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return std::nullopt;
        }
    }
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

} // namespace tarnwick::gui::DragPayload
