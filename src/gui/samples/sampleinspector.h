#pragma once

#include "library/records.h"

#include <QSet>
#include <QUuid>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QFrame;
class QGridLayout;
class QVBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace tarnwick::audio {
class PreviewPlayer;
}
namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui {
class FolderPicker;
class PlayButton;
class WaveformView;
}

namespace tarnwick::gui::samples {

class TagEditor;

// A titled group of labelled rows, as the inspector shows its details.
class InspectorSection : public QWidget
{
    Q_OBJECT
public:
    // No title: the section has no heading.
    explicit InspectorSection(const QString &title, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    // The card's own column, for widgets of the section.
    QLayout *content() const;
    // A row of a label and a plain-text value.
    QLabel *addRow(const QString &label, const QString &value, const QString &help = {});
    void addWidgetRow(const QString &label, QWidget *widget);
    void clearRows();
    // The value of the first row so labelled; empty when there is none.
    QString rowValue(const QString &label) const;
    QStringList rowLabels() const;
    // The width, at most `within`, that shows whole the label and value of
    // every row that fits in it; 0 without rows.
    int wholeRowsWidth(int within) const;

    // What a row takes whole: its name's width and its value's.
    struct RowWidths
    {
        int name = 0;
        int value = 0;
    };
    // Rows counted by the widths of their names and of their values: all
    // that wholeRowsWidth() reads of them, kept as rows come and go.
    struct RowCounts
    {
        std::map<int, int> names;
        std::map<int, int> values;

        void add(const RowWidths &row);
        void remove(const RowWidths &row);
    };
    // The same for rows of these widths, shown or not.
    int wholeRowsWidth(const std::vector<RowWidths> &rows, int within) const;
    int wholeRowsWidth(const RowCounts &rows, int within) const;
    // The font the rows' texts are shown in.
    QFont rowFont() const;
    // A row of this name and value text, as this section would show it.
    RowWidths rowWidths(const QString &name, const QString &value) const;
    // A row of this name beside `picker` showing `text`.
    RowWidths pickerRowWidths(const QString &name, const QComboBox *picker, const QString &text) const;
    // The narrowest the section can be with `widget` shown in its card, or
    // with a row of this name besides those it has.
    int leastWidthWith(const QWidget *widget) const;
    int leastWidthWithRow(const QString &name) const;

private:
    struct Row
    {
        QLabel *label;
        QWidget *field;
    };
    void placeRows();

    QString m_title;
    QFrame *m_card = nullptr;
    QVBoxLayout *m_column = nullptr;
    // Labels in one column and values in the next; both give way to the
    // column's width, so the card never grows past it.
    QGridLayout *m_grid = nullptr;
    std::vector<Row> m_rows;
};

// The inspector's form for one sample: waveform and preview, name, tags,
// folder and import, where it was cut from, its file and its place on the
// device. Edits go to the store at once.
class SingleSampleInspector : public QWidget
{
    Q_OBJECT
public:
    SingleSampleInspector(library::LibraryStore &store, audio::PreviewPlayer &player, QWidget *parent = nullptr);

    void setSample(const library::Sample &sample);
    const library::Sample &sample() const { return m_sample; }
    // The sample was edited in place in the store (its name or tags): the
    // record and its name are brought up to date; the tag editor follows
    // tags itself.
    void followEdit();

    QLineEdit *nameField() const { return m_name; }
    TagEditor *tagEditor() const { return m_tags; }
    FolderPicker *folderPicker() const { return m_folder; }
    PlayButton *playButton() const { return m_play; }
    QPushButton *adjustButton() const { return m_adjust; }
    QPushButton *editAsSourceButton() const { return m_editAsSource; }
    // Sections shown now, by title ("" for the first).
    QStringList sectionTitles() const;
    InspectorSection *section(const QString &title) const;
    // The width, at most `within`, that shows whole every labelled row of
    // the shown sections that fits in it.
    int wholeRowsWidth(int within) const;
    // As narrow as the form goes for any sample: the buttons and rows only
    // some samples have count too.
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The user is about to change the sample's name or tags here.
    void editing();

private:
    void refresh();

    library::LibraryStore &m_store;
    library::Sample m_sample;
    WaveformView *m_waveform = nullptr;
    PlayButton *m_play = nullptr;
    QLabel *m_duration = nullptr;
    QLineEdit *m_name = nullptr;
    TagEditor *m_tags = nullptr;
    FolderPicker *m_folder = nullptr;
    InspectorSection *m_organize = nullptr;
    QWidget *m_organizeRows = nullptr;
    InspectorSection *m_importRows = nullptr;
    InspectorSection *m_cutFrom = nullptr;
    QPushButton *m_adjust = nullptr;
    InspectorSection *m_sourceFile = nullptr;
    QPushButton *m_editAsSource = nullptr;
    InspectorSection *m_volca = nullptr;
    std::vector<InspectorSection *> m_sections;
};

// What the sample table has selected: a placeholder for nothing, the form
// of one sample, or a summary with tag and folder editing for several.
class SampleInspector : public QWidget
{
    Q_OBJECT
public:
    SampleInspector(library::LibraryStore &store, audio::PreviewPlayer &player, QWidget *parent = nullptr);
    ~SampleInspector() override;

    void setIDs(const QSet<QUuid> &ids);
    const QSet<QUuid> &ids() const { return m_ids; }

    enum class Form { none, single, several };
    Form form() const { return m_form; }

    QWidget *placeholder() const { return m_placeholder; }
    SingleSampleInspector *single() const { return m_single; }
    InspectorSection *summary() const { return m_summary; }
    TagEditor *severalTagEditor() const { return m_severalTags; }
    // The width, at most `within`, that shows whole every label and value
    // of the form shown that fits in it; 0 for the placeholder, whose text
    // wraps.
    int wholeRowsWidth(int within) const;
    // The width, at most `within`, that shows whole every label and value
    // that any form could show for the library's samples, folders, imports,
    // recordings and sets: the same whatever is selected.
    int wantedWidth(int within) const;

Q_SIGNALS:
    // The user is about to change the name or tags of the samples shown
    // (their folder changes nothing a search finds).
    void editing();

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    int measureWantedWidth(int within) const;
    // Brings the kept rows in line with the store and the font.
    void keepRows() const;

    library::LibraryStore &m_store;
    QSet<QUuid> m_ids;
    Form m_form = Form::none;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_placeholder = nullptr;
    SingleSampleInspector *m_single = nullptr;
    QWidget *m_several = nullptr;
    InspectorSection *m_summary = nullptr;
    TagEditor *m_severalTags = nullptr;
    InspectorSection *m_severalOrganize = nullptr;
    FolderPicker *m_severalFolder = nullptr;
    // wantedWidth() as last worked out, for the room and the number of
    // digits of the library's sample count it was worked out for; dropped
    // when the library's folders, imports, recordings or sets or the font
    // change.
    struct Wanted
    {
        int within = 0;
        int digits = 0;
        int width = 0;
    };
    mutable std::optional<Wanted> m_wanted;
    // The rows behind wantedWidth(), kept from the store's notices.
    struct Kept;
    std::unique_ptr<Kept> m_kept;
};

} // namespace tarnwick::gui::samples
