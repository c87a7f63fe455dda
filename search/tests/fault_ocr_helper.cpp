// A reading helper for the tests: the real helper's loop (its limits, priority and messages)
// around a reader that reads no picture but gives every page one word, "page<index>", and on the
// page FAULT_OCR_PAGE (every page when it is -1) does what FAULT_OCR says:
//   kill    ends itself with SIGKILL, as the OOM killer or a user would
//   swell   allocates until its memory limit refuses
//   hang    never answers
//   garble  answers with a message longer than any may be
#include "search/OcrHelper.h"
#include "search/OcrProtocol.h"

#include <QByteArray>
#include <csignal>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class FaultReader : public yb::PageReader
{
public:
    bool start(const std::string &, const yb::OcrWatch &, std::string *) override { return m_started = true; }
    bool started() const override { return m_started; }
    yb::OcrPage read(const std::string &, std::int32_t page, const yb::OcrWatch &) override
    {
        const QByteArray fault = qgetenv("FAULT_OCR");
        const int at = qEnvironmentVariableIntValue("FAULT_OCR_PAGE");
        if (at == -1 || at == page) {
            if (fault == "kill")
                ::kill(::getpid(), SIGKILL);
            if (fault == "swell") {
                std::vector<std::unique_ptr<char[]>> held;
                for (;;) {
                    held.push_back(std::make_unique<char[]>(16 << 20));
                    held.back()[0] = 1;
                }
            }
            if (fault == "hang")
                for (;;)
                    std::this_thread::sleep_for(std::chrono::seconds(1));
            if (fault == "garble") {
                const std::string frame = yb::ocrFrame(yb::OcrMessage::Unreadable, std::string(4000, 'x'));
                [[maybe_unused]] const ssize_t n = ::write(1, frame.data(), frame.size());
                ::_exit(0);
            }
        }
        yb::OcrPage read;
        read.status = yb::OcrStatus::Read;
        read.width = 1000;
        read.height = 1000;
        read.words.state = yb::PageState::Read;
        yb::OcrWord word;
        word.text = "page" + std::to_string(page);
        word.left = 10;
        word.top = 10;
        word.width = 100;
        word.height = 30;
        word.confidence = 90;
        read.words.words.push_back(word);
        return read;
    }

private:
    bool m_started = false;
};

} // namespace

int main(int argc, char **argv)
{
    FaultReader reader;
    return yb::runOcrHelper(argc, argv, reader);
}
