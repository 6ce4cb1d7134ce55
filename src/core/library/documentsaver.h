#pragma once

#include "library/document.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QSaveFile;

namespace tarnwick::library {

// Writes "library.json" on a thread of its own, so that a large library never
// holds up the thread that edits it. Saves asked for while one is being
// written become one: the newest state is what gets written next. Each write
// is atomic (a temporary file flushed, then renamed over the document).
class DocumentSaver
{
public:
    // How one save ended: its number and, when it failed, why.
    struct Outcome
    {
        quint64 generation = 0;
        std::optional<QString> error;
        // Nothing was written: the writer lacks the text of records the
        // change didn't name (the document it copies from was changed by
        // someone else). A save of the whole library follows.
        bool needsWhole = false;
    };

    // `folder` is made (with the folders above it) before each write.
    // `notify` is called on the writer thread whenever an outcome is waiting
    // for takeOutcomes().
    DocumentSaver(QString folder, QString documentPath, std::function<void()> notify);
    // Writes what is still waiting, then stops.
    ~DocumentSaver();
    DocumentSaver(const DocumentSaver &) = delete;
    DocumentSaver &operator=(const DocumentSaver &) = delete;

    // Hands over the library as loaded without writing, and the document it
    // was read from with where each record lies in it (an empty base when
    // there is none: `change` then names every record).
    void prime(LibraryChange change, DocumentBase base = {}, DocumentSpans spans = {});
    // Hands over a change to write; its number, counting up from 1.
    quint64 save(LibraryChange change);
    // Blocks until nothing waits to be written.
    void waitUntilIdle();
    // Whether a save is waiting or being written.
    bool isBusy() const;
    // Blocks until every save handed over so far is written (or has failed)
    // and its outcome is waiting. A load's library still being taken in
    // (its records' text checked) is not waited for: nothing of it is
    // written.
    void waitUntilWritten();
    // Whether a save that writes the document is waiting or being written.
    bool isWriting() const;
    // Forgets every kept text; waits for the writes still to come first.
    void clear();
    // The outcomes of the saves written since the last call, in order.
    std::vector<Outcome> takeOutcomes();

    // Blocks until every saver of this process writing into `documentPath`
    // is idle, so a reader never sees an older document than one asked for.
    static void waitForWritersOf(const QString &documentPath);
    // The same for every saver of the process.
    static void waitForAllWriters();

    // For tests: called on the writer thread before each write, while its
    // temporary file is open.
    static void setWriteHook(std::function<void()> hook);
    // For tests: called on the writer thread before it takes in a load's
    // library and checks its records' text.
    static void setCheckHook(std::function<void()> hook);

private:
    struct Primed
    {
        LibraryChange change;
        DocumentBase base;
        DocumentSpans spans;
    };
    struct Job
    {
        // A load's library, taken in before `change`.
        std::optional<Primed> primed;
        std::optional<LibraryChange> change;
        quint64 generation = 0;
        bool write = false;
    };
    struct Written
    {
        std::optional<QString> error;
        bool needsWhole = false;
    };

    void run();
    Written writeDocument();
    // `notePath`: where to note the written file before it is put in place,
    // when it couldn't be noted as it was opened.
    Written writeOpenDocument(QSaveFile &file, const QString &notePath);
    void submit(LibraryChange change, bool write);
    bool isWritingLocked() const;

    const QString m_folder;
    const QString m_documentPath;
    const std::function<void()> m_notify;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<Job> m_pending;
    bool m_writing = false;
    // The job being run writes the document (rather than only taking in a
    // load's library).
    bool m_writingDocument = false;
    // An outcome is being told (notify runs); not busy, but not idle yet.
    bool m_telling = false;
    bool m_clearing = false;
    bool m_stopping = false;
    quint64 m_generation = 0;
    std::vector<Outcome> m_outcomes;

    // Used by the writer thread only.
    LibraryDocumentWriter m_writer;
    std::thread m_thread;
};

} // namespace tarnwick::library
