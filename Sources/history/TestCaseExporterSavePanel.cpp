// The interactive half of TestCaseExporter: the save dialog and the failure alert.
#include "history/TestCaseExporter.h"

#include "platform/AppName.h"
#include "platform/PostToOwner.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QThreadPool>

namespace {

void showExportFailure(const QString& description)
{
    auto* box =
        new QMessageBox(QMessageBox::Warning, AppName::displayName(), QStringLiteral("Export Failed"), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(description);
    // The description carries file names and program output: never rich text.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    // Shown without a nested event loop: the shortcut and timer paths keep running.
    box->show();
}

} // namespace

void TestCaseExporter::exportWithSavePanel(const PipelineHistoryItem& item, const QString& audioDir)
{
    const QString timestamp = isoTimestamp(item.timestamp());

    auto* dialog = new QFileDialog(nullptr, QStringLiteral("Export Test Case"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog, so the message line below can be shown in it.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setMimeTypeFilters({QStringLiteral("application/zip")});
    dialog->setDefaultSuffix(QStringLiteral("zip"));
    dialog->selectFile(QStringLiteral("zerbkorvel-case-") + timestamp + QStringLiteral(".zip"));
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        auto* message = new QLabel(QStringLiteral("Choose where to save the test case ZIP."), dialog);
        message->setObjectName(QStringLiteral("zk_export_message"));
        message->setTextFormat(Qt::PlainText);
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }

    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, item, audioDir, timestamp](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty())
            return;
        const QString destination = files.first();
        // The record travels by value: the pool thread holds its own copy.
        QThreadPool::globalInstance()->start([item, audioDir, timestamp, destination] {
            const auto error = writeZip(item, audioDir, timestamp, destination);
            if (!error)
                return;
            const QString description = error->description();
            // The application object lives on the main thread, so the alert is built there.
            postToOwner(QCoreApplication::instance(), [description] { showExportFailure(description); });
        });
    });
    dialog->show();
}
