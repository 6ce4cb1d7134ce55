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
