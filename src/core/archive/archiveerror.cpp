/*
 * Turns the archive's error values into message text. The enum overload holds the wording for set
 * folder errors, and the variant overloads unwrap whichever alternative is present: a set folder
 * error goes to the enum overload, while the others bring their own message or get it from the
 * audio module.
 */
#include "archive/archiveerror.h"

#include "archive/setmanifest.h"

namespace tarnwick::archive {

QString errorMessage(SetArchiveError error)
{
    switch (error) {
    case SetArchiveError::notASet:
        return QStringLiteral("volca-set.json isn't a Tarnwick set file.");
    case SetArchiveError::missingManifest:
        return QStringLiteral("This folder has no %1, so it isn't an exported set.").arg(SetManifest::fileName);
    case SetArchiveError::manifestTooLarge:
        return QStringLiteral("%1 is too large to be a Tarnwick set file.").arg(SetManifest::fileName);
    }
    // Reached only by a value outside the enum, which gives an empty message.
    return {};
}

QString errorMessage(const ManifestError &error)
{
    if (const auto *archive = std::get_if<SetArchiveError>(&error))
        return errorMessage(*archive);
    // The one alternative left. std::get throws on any other, so a type added to ManifestError
    // needs its own branch above.
    return std::get<ManifestDecodingError>(error).message;
}

QString errorMessage(const SetImportError &error)
{
    if (const auto *archive = std::get_if<SetArchiveError>(&error))
        return errorMessage(*archive);
    if (const auto *decoding = std::get_if<ManifestDecodingError>(&error))
        return decoding->message;
    return std::get<audio::AudioFileError>(error).message;
}

QString errorMessage(const ExportError &error)
{
    if (const auto *encoding = std::get_if<ManifestEncodingError>(&error))
        return encoding->message;
    return audio::errorMessage(std::get<audio::AudioError>(error));
}

} // namespace tarnwick::archive
