#include "apps/rigvane/snapshot.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "common_ui/widget_png.h"
#include "farm/ui/device_list_view.h"
#include "farm/ui/dlg_history.h"
#include "farm/ui/dlg_setting.h"
#include "farm/ui/log_pane.h"
#include "farm/ui/main_window.h"

namespace rigvane_app {

namespace {

constexpr int kPollMs = 100;

bool WriteAll(farm_ui::CRigvaneDlg& window, const QString& dir) {
    QDir().mkpath(dir);
    farm::ConfigStore& config = window.config();
    const common::Lang original = config.Language();
    bool ok = true;
    for (common::Lang lang : {common::Lang::Cn, common::Lang::En}) {
        const QString suffix = lang == common::Lang::En ? QStringLiteral("en") : QStringLiteral("cn");
        config.SetLanguage(lang);
        window.SwitchLanguage();
        if (lang == common::Lang::En) {
            // The list as an operator looks for trouble: lowest hashrate first (the second
            // click sorts ascending), reclassified in the new language.
            window.OnColumnClicked(farm::kColHashrate);
            window.OnColumnClicked(farm::kColHashrate);
        }
        // A few rows selected, as an operator would have them, to show the selection colours.
        window.model().Sync();
        if (window.table().RowCount() > 3) {
            window.list().SelectRow(1, false);
            window.list().SelectRow(2, true);
        }
        ok = common_ui::SaveWidgetPng(window,
                                      dir + QStringLiteral("/rigvane-main-") + suffix + QStringLiteral(".png")) &&
             ok;
        farm_ui::CDlgSetting dialog(config, window.debugPane().isVisibleTo(&window), {}, &window);
        dialog.show();
        ok = common_ui::SaveWidgetPng(dialog,
                                      dir + QStringLiteral("/rigvane-settings-") + suffix + QStringLiteral(".png")) &&
             ok;
        dialog.reject();
        // The scans recorded so far, this one included.
        farm_ui::HistoryViewOptions history;
        history.path = window.session().historySettings().path;
        history.lang = lang;
        farm_ui::CDlgHistory view(history, &window);
        view.show();
        ok = common_ui::SaveWidgetPng(view,
                                      dir + QStringLiteral("/rigvane-history-") + suffix + QStringLiteral(".png")) &&
             ok;
        view.reject();
    }
    config.SetLanguage(original);
    config.WriteVer(original);  // the dialog wrote the language it was opened in
    window.SwitchLanguage();
    return ok;
}

}  // namespace

void StartSnapshot(farm_ui::CRigvaneDlg& window, const QString& dir) {
    window.OnScanButton();
    auto* poll = new QTimer(&window);
    poll->setInterval(kPollMs);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, dir, poll] {
        if (window.scanning()) return;
        poll->stop();
        poll->deleteLater();
        // The scan's last changes are still queued for the window; let them land first.
        QTimer::singleShot(kPollMs * 3, &window, [&window, dir] {
            const bool ok = WriteAll(window, dir);
            QApplication::exit(ok ? 0 : 1);
        });
    });
    poll->start();
}

}  // namespace rigvane_app
