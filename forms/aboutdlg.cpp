#include "aboutdlg.h"

#include <QPushButton>

AboutDlg::AboutDlg(QWidget *parent) : QDialog(parent)
{
    ui.setupUi(this);
    connect(ui.closeBtn, &QPushButton::clicked, this, &QDialog::accept);
}

AboutDlg::~AboutDlg() = default;
