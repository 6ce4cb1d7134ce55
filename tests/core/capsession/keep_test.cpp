// Keeping a take in the library.
#include "sessionfixture.h"

#include "library/librarystore.h"
#include "support/jacktestkit.h"

#include <QFile>

using namespace tarnwick::capture;
using namespace tarnwick::library;
using namespace tarnwick::testing;

namespace {

class KeepTake : public SessionTest
{
protected:
    // A session with a take under review, recorded from the device.
    std::unique_ptr<CaptureSession> sessionWithTake(qint64 slot)
    {
        QSettings settings;
        settings.setValue(CaptureSession::inputNameKey, device->name());
        settings.setValue(CaptureSession::midiDestinationKey, MIDIOutput::destinationID(device->midiPortName()));
        auto session = std::make_unique<CaptureSession>(slot, uniqueJackName("ses"));
        session->activate();
        session->setInputChannel(1);
        QCoro::waitFor(session->capture());
        EXPECT_EQ(session->phase(), CaptureSession::Phase{CaptureSession::Review{}})
            << session->errorMessage().value_or(QString()).toStdString();
        return session;
    }

    QTemporaryDir libraryFolder;
};

const CaptureSession::Phase ready{CaptureSession::Ready{}};
const CaptureSession::Phase review{CaptureSession::Review{}};

} // namespace

TEST_F(KeepTake, SavedAsProtectedBackupInTheSet)
{
    ASSERT_TRUE(jackServerAnswers());
    openDevice();
    LibraryStore store(libraryFolder.path());
    const QUuid setID = store.createSet(QStringLiteral("Live"));
    const auto session = sessionWithTake(7);
    const QString take = *session->takeURL();
    session->setName(QStringLiteral(" \t "));

    // A second press while the first save runs does nothing.
    auto first = session->keep(store, setID);
    EXPECT_TRUE(session->isKeeping());
    QCoro::waitFor(session->keep(store, setID));
    QCoro::waitFor(std::move(first));

    ASSERT_EQ(store.samples().size(), 1u);
    // A copy: the next keep appends to the list this would point into.
    const Sample sample = store.samples().front();
    EXPECT_EQ(sample.name, QStringLiteral("Volca slot 07 backup"));
    ASSERT_TRUE(sample.folderID);
    EXPECT_EQ(store.folders().size(), 1u);
    EXPECT_EQ(store.folders().front().name, QStringLiteral("Volca Backups"));
    EXPECT_EQ(*sample.folderID, store.folders().front().id);
    EXPECT_EQ(sample.tags, std::vector<QString>{QStringLiteral("backup")});
    EXPECT_EQ(sample.channels, 1);
    EXPECT_EQ(store.protectedSlots(), std::set<int>{7});
    EXPECT_EQ(store.sample(7, setID), sample); // placed although just protected

    EXPECT_EQ(session->savedSlots(), std::vector<qint64>{7});
    EXPECT_EQ(session->phase(), ready);
    EXPECT_FALSE(session->takeURL());
    EXPECT_FALSE(QFile::exists(take));
    EXPECT_EQ(session->name(), QString());
    EXPECT_FALSE(session->isKeeping());

    // The next slot, named, into the same folder; a second save of a slot is listed twice.
    session->setSlot(12);
    QCoro::waitFor(session->capture());
    ASSERT_EQ(session->phase(), review);
    session->setName(QStringLiteral("  Snare\t"));
    QCoro::waitFor(session->keep(store, std::nullopt));
    ASSERT_EQ(store.samples().size(), 2u);
    EXPECT_EQ(store.samples().back().name, QStringLiteral("Snare"));
    EXPECT_EQ(store.samples().back().folderID, sample.folderID);
    EXPECT_EQ(store.protectedSlots(), (std::set<int>{7, 12}));
    EXPECT_FALSE(store.sample(12, setID));
    EXPECT_EQ(session->savedSlots(), (std::vector<qint64>{7, 12}));
    session->deactivate();
}

TEST_F(KeepTake, FailedSaveKeepsTheTakeForAnotherTry)
{
    ASSERT_TRUE(jackServerAnswers());
    openDevice();
    // A library folder below a plain file: "Samples" cannot be made there.
    const QString blocker = libraryFolder.filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    LibraryStore broken(blocker + QStringLiteral("/library"));
    const auto session = sessionWithTake(3);
    const QString take = *session->takeURL();

    QCoro::waitFor(session->keep(broken, std::nullopt));
    ASSERT_TRUE(session->errorMessage());
    EXPECT_TRUE(session->errorMessage()->startsWith(QStringLiteral("Couldn't save the recording: ")));
    EXPECT_EQ(session->phase(), review);
    EXPECT_EQ(session->takeURL(), take);
    EXPECT_TRUE(QFile::exists(take));
    EXPECT_TRUE(session->savedSlots().empty());

    // Saved on the second try; the earlier failure stays shown.
    const QString failure = *session->errorMessage();
    LibraryStore store(libraryFolder.filePath(QStringLiteral("good")));
    QCoro::waitFor(session->keep(store, std::nullopt));
    EXPECT_EQ(store.samples().size(), 1u);
    EXPECT_EQ(session->savedSlots(), std::vector<qint64>{3});
    EXPECT_EQ(session->errorMessage(), failure);
    EXPECT_FALSE(QFile::exists(take));
    session->deactivate();
}

TEST_F(KeepTake, ClosingDuringTheSave)
{
    ASSERT_TRUE(jackServerAnswers());
    openDevice();
    LibraryStore store(libraryFolder.path());
    auto session = sessionWithTake(5);
    const QString take = *session->takeURL();

    auto saving = session->keep(store, std::nullopt);
    session->deactivate();
    session.reset(); // the window is gone while the store still copies the take
    EXPECT_TRUE(QFile::exists(take));
    QCoro::waitFor(std::move(saving));

    ASSERT_EQ(store.samples().size(), 1u);
    EXPECT_EQ(store.protectedSlots(), std::set<int>{5});
    const auto copy = store.sampleFilePath(store.samples().front());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(QFile::exists(*copy));
    EXPECT_FALSE(QFile::exists(take)); // nothing left in the temporary folder
}
