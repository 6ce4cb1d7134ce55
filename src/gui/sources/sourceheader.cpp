/*
 * Keeps one recording's name, facts, tags and origin line in step with the library store. Edits go
 * out to the store, and refresh() reads back what it holds whenever sourcesChanged arrives, so the
 * widgets follow changes made elsewhere too. Renames time their own saves: while saving is quick a
 * keystroke saves directly, and once it is slow the save waits for a single-shot timer, for the
 * field being left, or for the header's destruction. The store is held by reference and has to
 * outlive the header, whose destructor may still save through it.
 */
#include "gui/sources/sourceheader.h"

#include "gui/common/elidedlabel.h"
#include "gui/common/icons.h"
#include "gui/common/namefield.h"
#include "gui/common/tagchip.h"
#include "gui/common/displaytext.h"
#include "gui/sources/sourcewidgets.h"
#include "library/format.h"
#include "library/librarystore.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tarnwick::gui::sources {

SourceHeader::SourceHeader(library::LibraryStore &store, const QUuid &sourceID, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_sourceID(sourceID)
{
    setObjectName(QStringLiteral("sourceHeader"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *first = new QHBoxLayout;
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    m_name->setPlaceholderText(QStringLiteral("Name"));
    m_name->setFrame(false);
    QFont title = m_name->font();
    title.setPointSizeF(title.pointSizeF() * 1.3);
    title.setWeight(QFont::DemiBold);
    m_name->setFont(title);
    m_name->setAutoFillBackground(false);
    m_name->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // Every keystroke renames the recording in the library.
    connect(m_name, &QLineEdit::textEdited, this, &SourceHeader::rename);
    // Return or a loss of focus writes out a waiting name at once instead of letting the pause run
    // out.
    connect(m_name, &QLineEdit::editingFinished, this, &SourceHeader::flushSave);
    returnToStartOnLeaving(m_name);
    // One timeout per start: while saves are deferred a keystroke restarts the countdown, so
    // letters typed 100 ms apart lead to one save, 400 ms after the last of them.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSavePause);
    connect(&m_saveTimer, &QTimer::timeout, this, &SourceHeader::flushSave);
    first->addWidget(m_name, 1);
    m_facts = new QLabel(this);
    m_facts->setObjectName(QStringLiteral("facts"));
    m_facts->setTextFormat(Qt::PlainText);
    m_facts->setFont(monospacedDigits(font()));
    makeSecondary(m_facts);
    first->addWidget(m_facts, 0, Qt::AlignBaseline);
    column->addLayout(first);

    auto *second = new QHBoxLayout;
    second->setSpacing(6);
    auto *hash = new QLabel(this);
    hash->setPixmap(tintedPixmap(QIcon(QStringLiteral(":/samples/assets/number.svg")), QSize(14, 14),
                                 secondaryColor(this), devicePixelRatioF()));
    second->addWidget(hash);
    m_chips = new QWidget(this);
    m_chipRow = new QHBoxLayout(m_chips);
    m_chipRow->setContentsMargins(0, 0, 0, 0);
    m_chipRow->setSpacing(6);
    second->addWidget(m_chips);
    m_tagField = new QLineEdit(this);
    m_tagField->setObjectName(QStringLiteral("addTags"));
    m_tagField->setAccessibleName(QStringLiteral("Add tags"));
    m_tagField->setPlaceholderText(QStringLiteral("Add tags"));
    m_tagField->setMaximumWidth(160);
    connect(m_tagField, &QLineEdit::returnPressed, this, &SourceHeader::submitTags);
    second->addWidget(m_tagField);
    second->addStretch(1);
    // Elided at the head, so the end of the path (the file name) stays readable.
    m_origin = new ElidedLabel(Qt::ElideLeft, this);
    m_origin->setObjectName(QStringLiteral("origin"));
    m_origin->setAutomaticToolTip(false);
    QFont caption = m_origin->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_origin->setFont(caption);
    makeSecondary(m_origin);
    second->addWidget(m_origin, 1);
    column->addLayout(second);

    connect(&m_store, &library::LibraryStore::sourcesChanged, this, &SourceHeader::refresh);
    refresh();
}

SourceHeader::~SourceHeader()
{
    flushSave();
}

void SourceHeader::rename(const QString &text)
{
    // m_lastSaveMs starts at 0, so the first edit saves directly. Suppose that took 40 ms against
    // the budget of 16: the next keystroke changes the name without saving and starts the timer.
    // Until flushSave() runs, m_savePending keeps later keystrokes waiting as well; if that flush
    // takes 10 ms, the keystroke after it saves directly again.
    if (!m_savePending && m_lastSaveMs <= m_saveBudgetMs) {
        QElapsedTimer clock;
        clock.start();
        m_store.renameSource(m_sourceID, text);
        m_lastSaveMs = double(clock.nsecsElapsed()) / 1e6;
        return;
    }
    m_store.renameSource(m_sourceID, text, false);
    m_savePending = true;
    m_saveTimer.start();
}

void SourceHeader::flushSave()
{
    m_saveTimer.stop();
    // Leaving the field without a waiting rename must not save, nor replace the time measured
    // last.
    if (!m_savePending)
        return;
    m_savePending = false;
    QElapsedTimer clock;
    clock.start();
    m_store.saveLibrary();
    m_lastSaveMs = double(clock.nsecsElapsed()) / 1e6;
}

QStringList SourceHeader::chipTags() const
{
    QStringList tags;
    for (const QString &tag : m_shownTags)
        tags.append(tag);
    return tags;
}

void SourceHeader::submitTags()
{
    // Each piece as typed; the store normalises it and ignores a blank one.
    const QString text = m_tagField->text();
    // For "kick, snare,," this passes on "kick" and " snare"; the empty pieces are dropped here.
    for (const QString &piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        m_store.addSourceTag(piece, {m_sourceID});
    m_tagField->clear();
}

void SourceHeader::refresh()
{
    const std::optional<library::SourceAudio> source = m_store.source(m_sourceID);
    const QString name = source ? source->name : QString();
    // The field is the store's name: while typing, the two already agree,
    // so the cursor stays where it is.
    if (m_name->text() != name) {
        // setText() doesn't emit textEdited, so writing the store's name here can't call rename()
        // again.
        m_name->setText(name);
        showNameFromStart(m_name);
    }
    if (!source)
        return;
    m_facts->setText(library::Format::position(source->duration) + QStringLiteral(" · ") + source->formatDescription()
                     + QStringLiteral(" · ") + byteCountText(source->fileSize));
    m_origin->setFullText(QStringLiteral("From ") + source->originalPath);
    m_origin->setToolTip(source->originalPath);
    if (source->tags != m_shownTags) {
        m_shownTags = source->tags;
        // takeAt() hands over the layout item but not its widget, which stays a child of m_chips;
        // both need deleting.
        while (QLayoutItem *item = m_chipRow->takeAt(0)) {
            // A chip's own remove button may be what changed the tags.
            item->widget()->hide();
            item->widget()->deleteLater();
            delete item;
        }
        for (const QString &tag : m_shownTags) {
            // The tag is captured by value, as m_shownTags is replaced on the next change.
            auto *chip = new TagChip(
                tag, false, [this, tag] { m_store.removeSourceTag(tag, {m_sourceID}); }, m_chips);
            m_chipRow->addWidget(chip);
        }
    }
}

} // namespace tarnwick::gui::sources
