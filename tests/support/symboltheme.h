#pragma once

// A desktop icon theme made in a test: every name given has a symbolic
// drawing of its own, so a test can tell from a control's pixels which name
// it asked the theme for.

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace tarnwick::testing {

class SymbolTheme
{
public:
    // Installs a theme holding "<name>-symbolic" for each of `names`, and
    // makes it the desktop's theme until the object goes.
    explicit SymbolTheme(QStringList names)
        : m_names(std::move(names))
        , m_searchPaths(QIcon::themeSearchPaths())
        , m_themeName(QIcon::themeName())
    {
        EXPECT_TRUE(m_dir.isValid());
        const QDir root(m_dir.path());
        EXPECT_TRUE(root.mkpath(QStringLiteral("meanings/16x16/actions")));
        QFile index(root.filePath(QStringLiteral("meanings/index.theme")));
        EXPECT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=meanings\nDirectories=16x16/actions\n\n"
                    "[16x16/actions]\nSize=16\nType=Fixed\n");
        index.close();
        for (int i = 0; i < m_names.size(); ++i)
            EXPECT_TRUE(drawing(i).save(
                root.filePath(QStringLiteral("meanings/16x16/actions/") + m_names[i] + QStringLiteral("-symbolic.png"))));
        QIcon::setThemeSearchPaths({m_dir.path()});
        QIcon::setThemeName(QStringLiteral("meanings"));
        // Symbols drawn earlier under a theme of this name are not these.
        QPixmapCache::clear();
    }

    ~SymbolTheme()
    {
        QIcon::setThemeSearchPaths(m_searchPaths);
        QIcon::setThemeName(m_themeName);
        QPixmapCache::clear();
    }

    SymbolTheme(const SymbolTheme &) = delete;
    SymbolTheme &operator=(const SymbolTheme &) = delete;

    // The name whose drawing `pixmap` shows (by the pixels it covers alone:
    // symbols are recoloured, some in translucent colours), or none when it
    // shows none of them.
    std::optional<QString> shownIn(const QPixmap &pixmap) const
    {
        const QImage shown = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int i = 0; i < m_names.size(); ++i) {
            const QImage drawn = drawing(i);
            bool same = shown.size() == drawn.size();
            for (int y = 0; same && y < drawn.height(); ++y)
                for (int x = 0; same && x < drawn.width(); ++x)
                    same = (qAlpha(shown.pixel(x, y)) > 0) == (qAlpha(drawn.pixel(x, y)) > 0);
            if (same)
                return m_names[i];
        }
        return std::nullopt;
    }

    std::optional<QString> shownIn(const QIcon &icon) const { return shownIn(icon.pixmap(QSize(16, 16))); }

private:
    // A frame with a cross at its own place: no two alike.
    static QImage drawing(int which)
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        const QColor ink(0x2e, 0x34, 0x36);
        painter.fillRect(QRect(0, 0, 16, 1), ink);
        painter.fillRect(QRect(0, 15, 16, 1), ink);
        painter.fillRect(QRect(1 + which % 14, 1, 1, 14), ink);
        painter.fillRect(QRect(1, 1 + which / 14, 14, 1), ink);
        return image;
    }

    QTemporaryDir m_dir;
    QStringList m_names;
    QStringList m_searchPaths;
    QString m_themeName;
};

} // namespace tarnwick::testing
