#pragma once
// The station's pool dialog (`CDlgPoolInfo`, "矿工设置"): four pool rows with their enabled box,
// URL, worker, password and worker suffix, saved in POOLS on "配置"; its hidden "生成配置文件"
// writes the miner configuration files from the template in the current folder.
#include <QDialog>
#include <array>

#include "station/core/station_pools.h"
#include "station/core/station_session.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;

namespace station_ui {

class CDlgPoolInfo : public QDialog {
    Q_OBJECT
public:
    CDlgPoolInfo(station::StationSession& session, QWidget* parent = nullptr);

    // The rows as accepted (valid after "配置").
    const station::PoolTable& table() const { return table_; }

    // "配置": reads and saves the rows, closes with OK.
    void accept() override;
    // "生成配置文件": cgminer.conf.xtc of the current folder into cgminer.conf0..119.xtc.
    void OnGenerate();

private:
    struct RowControls {
        QCheckBox* enabled = nullptr;
        QLineEdit* url = nullptr;
        QLineEdit* worker = nullptr;
        QLineEdit* password = nullptr;
        QButtonGroup* suffix = nullptr;  // ids are the PoolSuffix values
    };

    station::StationSession& session_;
    std::array<RowControls, 4> rows_{};
    station::PoolTable table_{};
};

}  // namespace station_ui
