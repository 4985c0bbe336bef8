/*
 * Reads and writes the per-database job settings in the INI file and the registry. The Keys table
 * pairs each key name with a member pointer; Read, Write and UnknownKeys walk it, and std::visit
 * picks by the member's type how a value is read or written. Reading loads the whole file with
 * SimpleIni; writing goes one key at a time through WriteString, which changes one line of the
 * file's text with SetIniValue and saves the whole file durably. The *Setting functions check the
 * values that the file holds as text, raising EConvertError with the values accepted.
 */
#include "session/JobSettings.h"

#include "core/Format.h"
#include "core/Text.h"
#include "global/Global_Registry.h"
#include "global/Global_Utils.h"
#include "session/DatabaseLocation.h"
#include "session/IniText.h"
#include "platform/DurableFile.h"

// The file's bytes are kept as they are (UTF-8): no wide-character conversion.
// This is the one file that uses the INI library (for reading; writes change one
// line at a time, see IniText.h), so it instantiates it here.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <type_traits>

namespace morvane {

namespace {

// ReadText cuts longer values to this many bytes.
constexpr std::size_t MaxTextLength = 2047;
// The registry values live under the main window's component name.
constexpr const char* RegistrySection = "FormMorvane";

// These five are named because JobSettingsFromRegistry reads the same names from the registry.
constexpr std::string_view KeyForcer = "ForcerDeconnexionClient";
constexpr std::string_view KeyBefore = "BeforeBackup";
constexpr std::string_view KeyAfter = "AfterRestore";
constexpr std::string_view KeyRename = "RenamePath";
constexpr std::string_view KeyBackup = "EmplacementBackup";

// Write uses this order; the third field marks the keys held as optional strings.
constexpr TJobSettingsKey Keys[] = {
    {KeyForcer, &TJobSettings::forcerDeconnexionClient},
    {KeyBefore, &TJobSettings::beforeBackup},
    {KeyAfter, &TJobSettings::afterRestore},
    {KeyRename, &TJobSettings::renamePath},
    {KeyBackup, &TJobSettings::emplacementBackup},
    {"BatchFileBeforeBackup", &TJobSettings::batchFileBeforeBackup},
    {"BatchFileAfterBackup", &TJobSettings::batchFileAfterBackup},
    {"BatchFileAfterRestore", &TJobSettings::batchFileAfterRestore},
    {"PageSize", &TJobSettings::pageSize, true},
    {"PageBuffers", &TJobSettings::pageBuffers, true},
    // Set by the administrator in the file; the window neither shows nor writes it.
    {"MetricsFolder", &TJobSettings::metricsFolder, true},
    {"MetricsGroup", &TJobSettings::metricsGroup, true},
    {"GraceTransactions", &TJobSettings::graceTransactions, true},
    {"HealthMaxTransactionGap", &TJobSettings::healthMaxTransactionGap, true},
    {"HealthMaxBackVersions", &TJobSettings::healthMaxBackVersions, true},
    {"HealthMaxVersionChain", &TJobSettings::healthMaxVersionChain, true},
    {"HealthMinDataPercent", &TJobSettings::healthMinDataPercent, true},
    {"HealthTables", &TJobSettings::healthTables, true},
    {"HealthCheckAuto", &TJobSettings::healthCheckAuto, true},
    {"GarderLectureClients", &TJobSettings::garderLectureClients, true},
};

[[noreturn]] void RaiseNotANumber(std::string_view text)
{
    throw EConvertError(FormatText("'%s' n'est pas une valeur numérique valide", std::string(text)));
}

// A number, but not one the setting takes: the message says which it takes.
[[noreturn]] void RaiseNotAccepted(std::string_view text, const std::string& accepted)
{
    throw EConvertError(FormatText("'%s' n'est pas une valeur acceptée (%s)", std::string(text), accepted));
}

// With the sizes 4096, 8192 and 16384 this gives "tailles de page 4096, 8192 ou 16384".
std::string AcceptedPageSizes()
{
    std::string sizes;
    for (std::size_t i = 0; i < JobSettingsPageSizes.size(); ++i)
        sizes += (i == 0 ? "" : i + 1 == JobSettingsPageSizes.size() ? " ou " : ", ") +
                 std::to_string(JobSettingsPageSizes[i]);
    return "tailles de page " + sizes;
}

// " 0 " trims to 0 and gives false, "2" gives true, and "oui" is not an integer and gives the
// fallback.
bool ReadBool(const CSimpleIniA& ini, const std::string& section, std::string_view key, bool fallback)
{
    const char* text = ini.GetValue(section.c_str(), std::string(key).c_str(), nullptr);
    int value = 0;
    if (text == nullptr || !TryStrToInt(Trim(text), value))
        return fallback;
    return value != 0;
}

// A key that is present with an empty value gives an empty text, not the fallback.
std::string ReadText(const CSimpleIniA& ini, const std::string& section, std::string_view key,
                     const std::string& fallback)
{
    const char* text = ini.GetValue(section.c_str(), std::string(key).c_str(), nullptr);
    if (text == nullptr)
        return fallback;
    std::string value{text};
    if (value.size() > MaxTextLength)
        value.resize(MaxTextLength);
    return value;
}

// LoadData returns a negative code when the text cannot be parsed.
bool LoadIni(CSimpleIniA& ini, const std::string& fileName)
{
    // Anything but a readable regular file (a folder, say) counts as unreadable.
    const std::optional<std::string> text = platform::ReadWholeFile(fileName);
    return text && ini.LoadData(*text) >= 0;
}

} // namespace

std::span<const TJobSettingsKey> JobSettingsKeys() { return Keys; }

// "1024" returns 4096 with roundedUp set; "8192" returns 8192; "0", "-5" and "5000" raise, since
// only a positive value below the smallest is rounded up.
int PageSizeSetting(std::string_view text, bool* roundedUp)
{
    int value = 0;
    if (!TryStrToInt(Trim(text), value))
        RaiseNotANumber(text);
    // The sizes older servers created, which the window once offered: the server
    // makes them its smallest.
    const bool below = value > 0 && value < JobSettingsPageSizes.front();
    if (roundedUp != nullptr)
        *roundedUp = below;
    if (below)
        return JobSettingsPageSizes.front();
    if (std::find(JobSettingsPageSizes.begin(), JobSettingsPageSizes.end(), value) == JobSettingsPageSizes.end())
        RaiseNotAccepted(text, AcceptedPageSizes());
    return value;
}

std::string PageSizeRoundedUpText(std::string_view text)
{
    return FormatText("taille de page %s lue comme %d: Firebird 3 ne crée pas de pages de moins de %d octets",
                      Trim(text), JobSettingsPageSizes.front(), JobSettingsPageSizes.front());
}

// Both bounds are accepted: "0" and "131072" pass, "131073" raises.
int PageBuffersSetting(std::string_view text)
{
    int value = 0;
    if (!TryStrToInt(Trim(text), value))
        RaiseNotANumber(text);
    if (value < JobSettingsPageBuffersMin || value > JobSettingsPageBuffersMax)
        RaiseNotAccepted(text, "de " + std::to_string(JobSettingsPageBuffersMin) + " à " +
                                   std::to_string(JobSettingsPageBuffersMax));
    return value;
}

bool BooleanSetting(const std::optional<std::string>& text, bool fallback)
{
    int value = 0;
    if (!text || !TryStrToInt(Trim(*text), value))
        return fallback;
    return value != 0;
}

// "600" is accepted, "601" and "-1" raise.
int TransactionGraceSetting(std::string_view text)
{
    int value = 0;
    if (!TryStrToInt(Trim(text), value))
        RaiseNotANumber(text);
    if (value < 0 || value > TransactionGraceMax)
        RaiseNotAccepted(text, "de 0 à " + std::to_string(TransactionGraceMax) + " secondes");
    return value;
}

// A given databaseFile wins over the DB File text, so an alias's defaults come from the file it
// leads to.
TJobSettings DefaultJobSettings(std::string_view dbFileText, std::string_view databaseFile)
{
    const std::string path = databaseFile.empty() ? SplitDatabaseLocation(dbFileText).path : std::string(databaseFile);
    TJobSettings settings;
    settings.renamePath = ChangeFileExtension(path, ".FIB.BKP");
    settings.emplacementBackup = ExtractFolder(path);
    return settings;
}

// The three Booleans fall back to true, true and false; an empty registry text keeps the default
// path.
TJobSettings JobSettingsFromRegistry(std::string_view dbFileText, std::string_view databaseFile)
{
    TJobSettings settings = DefaultJobSettings(dbFileText, databaseFile);
    settings.forcerDeconnexionClient = ReadRegBool(true, RegistrySection, std::string(KeyForcer));
    settings.beforeBackup = ReadRegBool(true, RegistrySection, std::string(KeyBefore));
    settings.afterRestore = ReadRegBool(false, RegistrySection, std::string(KeyAfter));
    if (std::string text = ReadRegString(RegistrySection, std::string(KeyRename)); !text.empty())
        settings.renamePath = std::move(text);
    if (std::string text = ReadRegString(RegistrySection, std::string(KeyBackup)); !text.empty())
        settings.emplacementBackup = std::move(text);
    return settings;
}

std::string JobSettingsFileName() { return ChangeFileExtension(ProgramFileName(), ".ini"); }

bool TJobSettingsFile::Exists() const
{
    return platform::IsRegularFile(fileName_);
}

// sectionFound is set even when every key then falls back to its default.
TJobSettings TJobSettingsFile::Read(const std::string& section, const TJobSettings& defaults, bool& sectionFound) const
{
    CSimpleIniA ini;
    // A file that cannot be read gives the defaults, as the profile functions do.
    if (!LoadIni(ini, fileName_)) {
        sectionFound = false;
        return defaults;
    }
    // A section with no key counts as not found.
    sectionFound = ini.GetSectionSize(section.c_str()) > 0;

    TJobSettings settings = defaults;
    for (const TJobSettingsKey& key : Keys)
        std::visit(
            [&](auto member) {
                using Value = std::remove_reference_t<decltype(settings.*member)>;
                // Optional keys are assigned only when present, so a missing one keeps whatever
                // defaults held; a present but empty one becomes a set, empty text.
                if constexpr (std::is_same_v<Value, bool>)
                    settings.*member = ReadBool(ini, section, key.name, defaults.*member);
                else if constexpr (std::is_same_v<Value, std::string>)
                    settings.*member = ReadText(ini, section, key.name, defaults.*member);
                else if (ini.GetValue(section.c_str(), std::string(key.name).c_str(), nullptr) != nullptr)
                    settings.*member = ReadText(ini, section, key.name, {});
            },
            key.member);
    return settings;
}

// Nothing is reported when the file cannot be read or has no such section.
std::vector<std::string> TJobSettingsFile::UnknownKeys(const std::string& section) const
{
    std::vector<std::string> unknown;
    CSimpleIniA ini;
    CSimpleIniA::TNamesDepend keys;
    if (!LoadIni(ini, fileName_) || !ini.GetAllKeys(section.c_str(), keys))
        return unknown;
    // Sorted into load order so the keys come out in the order the file lists them.
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    for (const CSimpleIniA::Entry& key : keys) {
        const bool known = std::any_of(std::begin(Keys), std::end(Keys), [&](const TJobSettingsKey& setting) {
            return SameText(setting.name, key.pItem);
        });
        if (!known)
            unknown.emplace_back(key.pItem);
    }
    return unknown;
}

std::vector<std::string> TJobSettingsFile::SectionsOfTheSamePath(const std::string& section) const
{
    std::vector<std::string> same;
    CSimpleIniA ini;
    CSimpleIniA::TNamesDepend sections;
    if (!LoadIni(ini, fileName_))
        return same;
    ini.GetAllSections(sections);
    sections.sort(CSimpleIniA::Entry::LoadOrder());
    // A section whose path is empty matches nothing, rather than every other section with an empty
    // path.
    const std::string path = SplitDatabaseLocation(section).path;
    for (const CSimpleIniA::Entry& other : sections)
        if (!SameText(other.pItem, section) && !path.empty() && SplitDatabaseLocation(other.pItem).path == path)
            same.emplace_back(other.pItem);
    return same;
}

// Each key reads and rewrites the whole file once; when a write raises, the keys before it are
// already saved and the ones after it are not written.
void TJobSettingsFile::Write(const std::string& section, const TJobSettings& settings) const
{
    for (const TJobSettingsKey& key : Keys)
        std::visit(
            [&](auto member) {
                const auto& value = settings.*member;
                using Value = std::remove_cvref_t<decltype(value)>;
                // Booleans are written as "1" and "0", which ReadBool reads back as true and
                // false.
                if constexpr (std::is_same_v<Value, bool>)
                    WriteString(section, std::string(key.name), value ? "1" : "0");
                else if constexpr (std::is_same_v<Value, std::string>)
                    WriteString(section, std::string(key.name), value);
                else if (value)
                    WriteString(section, std::string(key.name), *value);
            },
            key.member);
}

void TJobSettingsFile::WriteString(const std::string& section, const std::string& key, const std::string& value) const
{
    const auto refuse = [this] { return EIniFileException(FormatText("Unable to write to %s", fileName_)); };

    // A missing file starts from empty text, so the first write creates it with this section and
    // key.
    const bool exists = platform::PathExists(fileName_);
    std::string text;
    // An existing file that cannot be read is not overwritten: its other sections would be lost.
    if (exists) {
        std::optional<std::string> read = platform::ReadWholeFile(fileName_);
        if (!read)
            throw refuse();
        text = std::move(*read);
    }
    try {
        platform::WriteFileDurably(fileName_, SetIniValue(text, section, key, value));
    } catch (const EOSError&) {
        throw refuse();
    }
}

// sectionFound stays false when the registry is used, since the registry holds no sections.
TJobSettings JobSettingsOfDatabase(const std::string& dbFileText, bool& sectionFound, std::string_view databaseFile)
{
    sectionFound = false;
    const TJobSettingsFile file(JobSettingsFileName());
    return file.Exists() ? file.Read(dbFileText, DefaultJobSettings(dbFileText, databaseFile), sectionFound)
                         : JobSettingsFromRegistry(dbFileText, databaseFile);
}

} // namespace morvane
