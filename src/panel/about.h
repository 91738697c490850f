// About box: the panel's version line and the distributor's details, or "ZT7_ABOUT.BMP".
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

class TNXGF7_About : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(TNXGF7_About)

public:
    TNXGF7_About(QWidget* parent, const std::string& folder);

    void OKButtonClick();

    QLabel* Label[8];
    QLabel* itsOverlayImage;
    QPushButton* OKButton;

private:
    std::string FFolder;
};
