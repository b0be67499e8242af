#include <QApplication>

#include "Unit2.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    TForm2 Form2(QCoreApplication::applicationFilePath());
    Form2.FormCreate();
    // An end asked for before the event loop runs would be lost by it.
    if (Form2.Ending()) {
        return 0;
    }
    Form2.show();
    return QApplication::exec();
}
