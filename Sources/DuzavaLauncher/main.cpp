#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--once"))) {
        // Without a launcher configuration there is nothing to open.
        std::puts("idle");
        return 0;
    }
    return 0;
}
