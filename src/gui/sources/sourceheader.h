#pragma once

#include <QLabel>
#include <QUuid>
#include <QWidget>

class QHBoxLayout;
class QLineEdit;

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui::sources {

// A one-line label that elides its text to the room it gets: at the head
// by default, so the end of a path (the file name) stays readable.
class HeadElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit HeadElidedLabel(QWidget *parent = nullptr, Qt::TextElideMode mode = Qt::ElideLeft);
    void setFullText(const QString &text);
    QString fullText() const { return m_full; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();
    QString m_full;
    Qt::TextElideMode m_mode;
};

// The top of the source editor: the recording's name, renamed as typed; its
// facts; its tags with a field to add more; and where it came from. Every
// edit goes to the store at once.
class SourceHeader : public QWidget
{
    Q_OBJECT
public:
    SourceHeader(library::LibraryStore &store, const QUuid &sourceID, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QLabel *factsLabel() const { return m_facts; }
    QLineEdit *tagField() const { return m_tagField; }
    HeadElidedLabel *originLabel() const { return m_origin; }
    // The tags shown as chips, in order.
    QStringList chipTags() const;

    // Adds the comma-separated tags of the tag field, then empties it.
    void submitTags();

private:
    void refresh();

    library::LibraryStore &m_store;
    QUuid m_sourceID;
    QLineEdit *m_name = nullptr;
    QLabel *m_facts = nullptr;
    QWidget *m_chips = nullptr;
    QHBoxLayout *m_chipRow = nullptr;
    std::vector<QString> m_shownTags;
    QLineEdit *m_tagField = nullptr;
    HeadElidedLabel *m_origin = nullptr;
};

} // namespace tarnwick::gui::sources
