#include "Platform/QtChinese.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QTranslator>

namespace {

// The columns of Qt's file model: name, size, type, date modified.
enum Column { Name, Size, Type, Modified };

// The panel's model as the pupil reads it: the size, type and date columns worded in Chinese
// rather than in the system locale (a C locale gives "PNG image", "Folder", "16 Dec 2026").
class ChineseColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid() || index.column() == Name)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QFileInfo info = files->fileInfo(source);
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        switch (index.column()) {
        case Size:
            return info.isDir() ? QString() : chinese.formattedDataSize(info.size());
        case Type:
            return QtChinese::typeName(info);
        case Modified:
            return chinese.toString(files->lastModified(source), QLocale::ShortFormat);
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }
};

} // namespace

namespace QtChinese {

bool install(QCoreApplication &app)
{
    // One catalogue per process: it names the modules' own (qtbase, qtdeclarative …) and
    // loads them beside it.
    static QTranslator *installed = nullptr;
    if (installed)
        return true;
    auto *translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    app.installTranslator(translator);
    installed = translator;
    return true;
}

void dress(QFileDialog &panel)
{
    panel.setProxyModel(new ChineseColumns(&panel));
}

QString typeName(const QFileInfo &file)
{
    if (file.isDir())
        return QStringLiteral("文件夹");
    const QString suffix = file.suffix().toUpper();
    if (suffix.isEmpty())
        return QStringLiteral("文件");
    const bool picture = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension).name().startsWith(u"image/");
    return suffix + (picture ? QStringLiteral(" 图像") : QStringLiteral(" 文件"));
}

}
