#include "httppage.h"

namespace {

class UnchangingPage : public PageSource
{
public:
    explicit UnchangingPage(QByteArray body) : m_bytes(std::move(body), true) {}

    std::optional<PageBytes> fetch(bool, Ready) override { return m_bytes; }

private:
    const PageBytes m_bytes;
};

} // namespace

std::shared_ptr<PageSource> unchanging(QByteArray body)
{
    return std::make_shared<UnchangingPage>(std::move(body));
}
