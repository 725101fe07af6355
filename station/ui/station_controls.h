#pragma once
// The station window's buttons, fields and labels that its parts act on, by what they are.
// The window builds them (each keeps an object name for tests and style sheets) and hands this
// set to the parts that enable, caption or read them.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace station_ui {

struct StationControls {
    // Top row.
    QPushButton* search = nullptr;
    QPushButton* searchAccount = nullptr;
    QLineEdit* account = nullptr;
    QPushButton* setIp = nullptr;
    QPushButton* selectPackage = nullptr;
    QPushButton* updateSelected = nullptr;
    QPushButton* updateAll = nullptr;
    // Serial code.
    QLabel* qrLabel = nullptr;
    QLineEdit* qr = nullptr;
    QLabel* barcodeLabel = nullptr;
    QLineEdit* barcode = nullptr;
    QPushButton* writeE2 = nullptr;
    QPushButton* readE2 = nullptr;
    QPushButton* eraseE2 = nullptr;
    // Tests and service buttons.
    QPushButton* miniTest = nullptr;
    QPushButton* boardTest = nullptr;
    QPushButton* rkTest = nullptr;
    QPushButton* hashrate = nullptr;
    QPushButton* firstMiner = nullptr;
    QPushButton* pool = nullptr;
    QPushButton* blink = nullptr;
    QPushButton* restart = nullptr;
    QPushButton* reboot = nullptr;
    // Shell command and temperatures.
    QPushButton* exec = nullptr;
    QLineEdit* execText = nullptr;
    QPushButton* temperature = nullptr;
    QLabel* lowTempLabel = nullptr;
    QLineEdit* lowTemp = nullptr;
    QLabel* highTempLabel = nullptr;
    QLineEdit* highTemp = nullptr;
    // Miner command.
    QPushButton* minerCommand = nullptr;
    QLabel* commandLabel = nullptr;
    QLineEdit* command = nullptr;
    QLabel* parameterLabel = nullptr;
    QLineEdit* parameter = nullptr;
    // The serial-port group.
    QPushButton* uartTest = nullptr;
    QPushButton* ledTest = nullptr;
};

}  // namespace station_ui
