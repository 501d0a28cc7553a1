#include "reusedpage.h"

#include <QElapsedTimer>

#include <memory>
#include <utility>

namespace {

struct ReusedPage
{
    int reuseMs;
    std::function<QByteArray()> write;
    QElapsedTimer written;
    QByteArray page;

    QByteArray get()
    {
        if (!written.isValid() || written.hasExpired(reuseMs)) {
            page = write();
            written.start();
        }
        return page;
    }
};

} // namespace

std::function<QByteArray()> reusedFor(int reuseMs, std::function<QByteArray()> write)
{
    auto page = std::make_shared<ReusedPage>(ReusedPage { reuseMs, std::move(write), {}, {} });
    return [page] { return page->get(); };
}
