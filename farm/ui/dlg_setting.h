#pragma once
// The global settings dialog (`CDlgSetting`): the hashrate floors of every model, aging time,
// auto-scan, blink, inspection and temperature values, mail addresses, connect time-out, API
// port, upgrade time-out, the debug pane and the language. OK puts the values into the
// in-memory settings; the main window then saves them and applies them.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "common/language.h"
#include "farm/core/config_store.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace farm_ui {

class CDlgSetting : public QDialog {
    Q_OBJECT
public:
    // applyLanguage: the main window's language switch, called as soon as the English box
    // changes.
    CDlgSetting(farm::ConfigStore& config, bool debugShown, std::function<void(common::Lang)> applyLanguage,
                QWidget* parent = nullptr);

    bool ShowDebug() const;
    bool AutoScan() const { return autoScan_; }
    // The fast sweep box as OK left it (also stored as FASTSWEEP).
    bool FastSweep() const { return fastSweep_; }

    void accept() override;

    // What the hidden file buttons reload once they have stored a chosen file.
    struct FileReloads {
        std::function<void(const std::string& path)> switchFile;
        std::function<void(const std::string& path)> allDevices;
    };
    void SetFileReloads(FileReloads reloads) { reloads_ = std::move(reloads); }

    // The floor edit of a key, for the window's own checks and for tests.
    QLineEdit* FloorEdit(farm::FloorKey key) const;

private:
    struct FloorField {
        farm::FloorKey key;
        int editId;
        int labelId;
        common::BiText label;
        QLabel* labelWidget = nullptr;
        QLineEdit* edit = nullptr;
        QString shown;  // the text the dialog opened with
    };
    struct ValueField {
        const char* key;
        common::BiText label;
        common::BiText unit;
        QLabel* labelWidget = nullptr;
        QLineEdit* edit = nullptr;
        QLabel* unitWidget = nullptr;
    };

    void Build();
    void Fill();
    void Relabel(common::Lang lang, bool opening);
    void OnEnglishToggled(bool checked);
    void ChooseSwitchFile();
    void ChooseAllDevices();
    ValueField& Field(const char* key);
    // The edit's number, or `current` when the operator left the text as it was shown: the
    // one-decimal text must not round a finer value (2.88 -> 2.9) behind the operator's back.
    static float TakeReal(const QLineEdit* edit, const QString& shown, float current);

    farm::ConfigStore& config_;
    std::function<void(common::Lang)> applyLanguage_;
    FileReloads reloads_;
    bool autoScan_ = false;
    bool fastSweep_ = false;
    QString agingShown_;
    std::vector<FloorField> floors_;
    std::vector<ValueField> values_;
    QCheckBox* showDebug_ = nullptr;
    QCheckBox* autoScanBox_ = nullptr;
    QCheckBox* autoUpdate_ = nullptr;
    QCheckBox* fastSweepBox_ = nullptr;
    QCheckBox* english_ = nullptr;
    QPushButton* switchButton_ = nullptr;
    QLineEdit* switchEdit_ = nullptr;
    QPushButton* allDevsButton_ = nullptr;
    QLineEdit* allDevsEdit_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Text of the auto-scan refusal, the same in both languages.
inline constexpr const char* kAutoScanTooShort = "自动扫描时间需大于或等于5分钟";
inline constexpr int kMinAutoScanMinutes = 5;

}  // namespace farm_ui
