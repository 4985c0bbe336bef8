// Start-up and the unattended start.

#include "window/Morvane_01.h"

#include "core/Text.h"
#include "session/StartUpHint.h"
#include "ui_Morvane_01.h"

#include "fib/pFIBDatabase.h"
#include "fib/pFIBProps.h"
#include "global/FileInfo.h"
#include "database/Global_FIB.h"
#include "global/Global_Utils.h"
#include "session/ProgramLog.h"
#include "platform/DurableFile.h"
#include "logger/uApplicationLogger.h"

#include <QTimer>

namespace morvane {

// Adds a hint to a start-up error. When the error is a server error, its code is passed on; any
// other error passes 0. The profile path falls back to the raw parameter when the path cannot be
// resolved.
std::string TFormMorvane::WithStartUpHint(const std::exception& error) const
{
    StartUpSituation situation;
    GetParamValue("DATABASEINI", situation.profileParam);
    situation.programFolder = ProgramFolder();
    try {
        situation.profilePath = GlobalFIB().ConnectionProfilePath(situation.profileParam);
    } catch (const std::exception&) {
        situation.profilePath = situation.profileParam;
    }
    situation.dbFile = fibDatabase_->DBName();
    situation.user = fib::TConnectParams(fibDatabase_->DBParams()).UserName();
    const auto* serverError = dynamic_cast<const fib::EFIBInterBaseError*>(&error);
    const std::optional<std::string> hint =
        StartUpErrorHint(serverError != nullptr ? serverError->ServerErrorCode() : 0, error.what(), situation);
    // Trailing whitespace is trimmed first. With a hint, a missing final period is added and the
    // hint follows on a new line, for example "I/O error" becomes "I/O error.\r\n" followed by the
    // hint.
    std::string text = TrimRight(std::string_view(error.what()));
    if (hint) {
        if (!text.empty() && text.back() != '.')
            text += '.';
        text += "\r\n" + *hint;
    }
    return text;
}

void TFormMorvane::FormCreate()
{
    AppLogger().LogStartBanner();

    setWindowTitle(QString::fromStdString("Morvane - " + FileVersionText(ProgramFileName(), false)));

    std::string profileName;
    GetParamValue("DATABASEINI", profileName);
    // The profile must be loaded before the fields below read the database name and credentials
    // from fibDatabase_.
    GlobalFIB().LoadConnectionProfile(*fibDatabase_, profileName);
    // The profile holds the administrator's password.
    const std::string profilePath = GlobalFIB().ConnectionProfilePath(profileName);
    // A warning at level 5 only. The run goes on whatever the permissions are.
    if (platform::ReadableByGroupOrOthers(profilePath))
        ProgramLog("Le fichier " + profilePath +
                       " contient le mot de passe de la base et peut être lu par d'autres utilisateurs "
                       "(chmod 600 conseillé)",
                   5);

    ui->EditDBFile->setText(QString::fromStdString(fibDatabase_->DBName()));
    // Every request of the run uses the profile's credentials when it names them.
    const fib::TConnectParams credentials(fibDatabase_->DBParams());
    ui->EditUserFB->setText(QString::fromStdString(credentials.UserName()));
    ui->EditPWFB->setText(QString::fromStdString(credentials.Password()));

    // Another process's cycle is rebuilding the database: nothing is read from it
    // now, and Set Values reads the values before it may write any.
    if (const std::optional<std::string> holder = OtherCycleHolder()) {
        ShowOtherCycle(holder);
        settingsSource_ = SettingsSource{DatabaseFilePath(), std::nullopt, false};
    } else {
        bGetValeursActuellesClick();
        ButtonListInfoClick();
    }
    // Runs last in every case, so saved page values replace those the header filled in. Outside
    // AUTO, a refused page value throws from here.
    bGetConfigClick();

    // The unattended cycle is not run inside FormCreate. It is deferred to timerDelayStart_.
    if (HasParam("AUTO"))
        timerDelayStart_->start();
}

} // namespace morvane
