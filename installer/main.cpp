#include <QApplication>

#include "KitDesktop.h"
#include "RunElevatedSupport.h"
#include "Unit2.h"

int main(int argc, char* argv[]) {
    // Started for the elevated task, the program does that and ends here, before any window.
    RunElevatedSupport::ElevatedTaskHandler = StartTaskProgram;
    RunElevatedSupport::HandleElevatedTaskSwitch(argc, argv);

    QApplication application(argc, argv);
    ShowProgramAsTheKit();
    TForm2 Form2(QCoreApplication::applicationFilePath());
    Form2.FormCreate();
    // An end asked for before the event loop runs would be lost by it.
    if (Form2.Ending()) {
        return 0;
    }
    Form2.show();
    return QApplication::exec();
}
