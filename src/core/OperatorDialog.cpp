/*
 * Routes every operator dialog through one process-wide provider that can be swapped at run time.
 * The default headless provider writes each dialog as one escaped line on standard error and to an
 * optional log, then answers it without waiting. The scripted provider records each request and
 * replays queued confirmation answers. ShowErrorDialog, AskConfirmation and ShowMessageDialog only
 * build a request and pass it to whichever provider is installed.
 */
#include "core/OperatorDialog.h"

#include "core/Text.h"

#include <cstdio>

namespace morvane {

namespace {
// Installed once at start-up by the window's thread and used from that thread only.
std::shared_ptr<TOperatorDialogs>& Installed()
{
    static std::shared_ptr<TOperatorDialogs> dialogs = std::make_shared<THeadlessOperatorDialogs>();
    return dialogs;
}
} // namespace

std::string THeadlessOperatorDialogs::DescribeDialog(const DialogRequest& request)
{
    if (request.title.empty())
        return request.text;
    return request.title + " : " + request.text;
}

DialogAnswer THeadlessOperatorDialogs::Show(const DialogRequest& request)
{
    const std::string line = DescribeDialog(request);
    WriteConsoleLine(stderr, line);
    if (log_)
        log_(line);
    // With no operator to answer, a confirmation comes back Closed, so it never reads as Ok;
    // errors and messages are acknowledged with Ok.
    return request.kind == DialogKind::Confirmation ? DialogAnswer::Closed : DialogAnswer::Ok;
}

DialogAnswer TScriptedOperatorDialogs::Show(const DialogRequest& request)
{
    shown_.push_back(request);
    if (request.kind != DialogKind::Confirmation)
        return DialogAnswer::Ok;
    // Confirmations take the queued answers in order, and every one after the queue runs out gets
    // Closed; other kinds are recorded but use up no answer.
    if (next_ < answers_.size())
        return answers_[next_++];
    return DialogAnswer::Closed;
}

TOperatorDialogs& OperatorDialogs() { return *Installed(); }

std::shared_ptr<TOperatorDialogs> SetOperatorDialogs(std::shared_ptr<TOperatorDialogs> dialogs)
{
    // A null argument puts a fresh headless provider back, so OperatorDialogs never dereferences
    // an empty pointer.
    if (!dialogs)
        dialogs = std::make_shared<THeadlessOperatorDialogs>();
    // After the swap, dialogs holds the provider that was installed before, and it is returned so
    // the caller can put it back later.
    Installed().swap(dialogs);
    return dialogs;
}

void ShowErrorDialog(const std::string& text, const std::string& title)
{
    OperatorDialogs().Show({DialogKind::Error, title, text});
}

DialogAnswer AskConfirmation(const std::string& question, const std::string& title)
{
    return OperatorDialogs().Show({DialogKind::Confirmation, title, question});
}

void ShowMessageDialog(const std::string& text, const std::string& title)
{
    OperatorDialogs().Show({DialogKind::Information, title, text});
}

} // namespace morvane
