#pragma once

#include <QLabel>
#include <QTimer>
#include <QUuid>
#include <QWidget>

class QHBoxLayout;
class QLineEdit;

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui {
class ElidedLabel;
}

namespace tarnwick::gui::sources {

// The top of the source editor: the recording's name, renamed as typed; its
// facts; its tags with a field to add more; and where it came from. Every
// edit goes to the store at once.
class SourceHeader : public QWidget
{
    Q_OBJECT
public:
    SourceHeader(library::LibraryStore &store, const QUuid &sourceID, QWidget *parent = nullptr);
    ~SourceHeader() override;

    // A save slower than a frame would stall typing: the name still changes
    // in the store at every keystroke, but the library is saved once the
    // typing pauses (or the field is left). This long a pause:
    static constexpr int kSavePause = 400;
    // Whether a rename waits for its save.
    bool isSavePending() const { return m_savePending; }
    // How long the last save of a rename took, in milliseconds.
    double lastSaveMs() const { return m_lastSaveMs; }
    // The longest save made at a keystroke; a frame, 16 ms, unless changed.
    void setSaveBudget(double ms) { m_saveBudgetMs = ms; }

    QLineEdit *nameField() const { return m_name; }
    QLabel *factsLabel() const { return m_facts; }
    QLineEdit *tagField() const { return m_tagField; }
    ElidedLabel *originLabel() const { return m_origin; }
    // The tags shown as chips, in order.
    QStringList chipTags() const;

    // Adds the comma-separated tags of the tag field, then empties it.
    void submitTags();

private:
    void refresh();
    void rename(const QString &text);
    void flushSave();

    library::LibraryStore &m_store;
    QUuid m_sourceID;
    QLineEdit *m_name = nullptr;
    QLabel *m_facts = nullptr;
    QWidget *m_chips = nullptr;
    QHBoxLayout *m_chipRow = nullptr;
    std::vector<QString> m_shownTags;
    QLineEdit *m_tagField = nullptr;
    ElidedLabel *m_origin = nullptr;
    QTimer m_saveTimer;
    bool m_savePending = false;
    double m_lastSaveMs = 0;
    double m_saveBudgetMs = 16;
};

} // namespace tarnwick::gui::sources
