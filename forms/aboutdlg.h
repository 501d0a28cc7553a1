#pragma once

#include "ui_aboutdlg.h"

#include <QDialog>

// Shows the maker's logo and notices; closing is all it offers.
class AboutDlg : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDlg(QWidget *parent);
    ~AboutDlg() override;

private:
    Ui_AboutDlg ui;
};
