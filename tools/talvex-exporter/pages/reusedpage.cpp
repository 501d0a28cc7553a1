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
    PageBytes page;

    PageBytes get()
    {
        if (!written.isValid() || written.hasExpired(reuseMs)) {
            page = PageBytes(write());
            written.start();
        }
        return page;
    }
};

} // namespace

std::function<PageBytes()> reusedFor(int reuseMs, std::function<QByteArray()> write)
{
    auto page = std::make_shared<ReusedPage>(ReusedPage { reuseMs, std::move(write), {}, {} });
    return [page] { return page->get(); };
}

std::function<PageBytes()> unchanging(QByteArray body)
{
    return [page = PageBytes(std::move(body))] { return page; };
}
