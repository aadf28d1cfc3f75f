// "Generate" in certificate mode with the keys in files: the certificate, the private
// key and the PKCS#12 file in the certificate folder, read back by the openssl tool; the
// private key bound to this computer when the user chose it; the PKCS#12 password's
// checks; the certificate folder's mode from the umask; a folder that appears under the
// new folder's name is never written into.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "binding/key_hard_anchor.h"
#include "platform/ui/app.h"
#include "platform/ui/user_input.h"
#include "tests/app/runs/generate_run/run_fixture.h"
#include "tests/certificates/integration/run_command.h"

namespace {

namespace fs = std::filesystem;
using keylib_test::Quote;
using keylib_test::RunCommand;

constexpr const char* kPfxPassword = "Pfx-Pass#2024";
constexpr const char* kSuccess = "Keys have been successfully generated.";

struct CertificateInput {
  int link = 0;  // 0 No, 1 Yes
  std::string pfx = kPfxPassword;
  std::string pfxRepeat = kPfxPassword;
};

class CertificateRoadTest : public GenerateRunTest {
 protected:
  void SetUp() override {
    GenerateRunTest::SetUp();
    CertInfo& cert = config->cert;
    cert.serial = 7;
    cert.notBefore = 1700000000;
    cert.notAfter = 1800000000;
    cert.subject[0] = "RU";
    cert.subject[1] = "Moscow";
    cert.subject[2] = "Dealer Ltd";
    cert.subject[4] = "dealer9";
    cert.subject[5] = "Ivanov";
    cert.subject[6] = "Ivan";
    fs::create_directories(keys);
  }

  // The next box of the next GenerateCertificate, whose text must contain `textPart`.
  void Expect(std::string textPart, int answer) { boxes_.emplace_back(std::move(textPart), answer); }

  // Opens the sheet, fills page 1 for certificate mode, clicks "Generate" and closes
  // the sheet with "Exit".
  void GenerateCertificate(const CertificateInput& input) { GenerateCertificateOn(ui, input); }
  void GenerateCertificateOn(HeadlessUi& screen, const CertificateInput& input) {
    CMyPropertySheet sheet;
    sheet_ = &sheet;
    screen.OnModal([&](CWnd&) {
      PumpPostedMessages();
      CMyPropertyPage1& page = sheet.page1;
      UserClick(page.m_hWnd->Child(1071));  // certificate mode
      UserClick(page.m_hWnd->Child(input.link ? 1080 : 1079));
      UserSelect(page.m_keyLength.m_hWnd, 0);  // 1024 bits
      UserType(page.m_folder.m_hWnd, keys);
      UserType(page.m_phrase.m_hWnd, kRunPhrase);
      UserType(page.m_phraseRepeat.m_hWnd, kRunPhrase);
      UserType(page.m_pfx.m_hWnd, input.pfx);
      UserType(page.m_pfxRepeat.m_hWnd, input.pfxRepeat);
      UserClick(sheet.m_hWnd->Child(IDOK));
      PumpPostedMessages();
      UserClick(sheet.m_hWnd->Child(IDCANCEL));
    });
    for (auto& [text, answer] : boxes_) screen.AnswerBox(text, answer);
    boxes_.clear();
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    sheet_ = nullptr;
  }

  // The one certificate folder the run made in the key folder ("" when none).
  std::string CertificateFolder() {
    std::string found;
    for (const auto& entry : fs::directory_iterator(keys)) {
      if (!entry.is_directory()) continue;
      EXPECT_TRUE(found.empty()) << "a second folder " << entry.path();
      found = entry.path().string();
    }
    return found;
  }
  std::vector<std::pair<std::string, int>> boxes_;
  CMyPropertySheet* sheet_ = nullptr;  // the open sheet

  static std::string File(const std::string& folder, const char* suffix) {
    return folder + "/" + fs::path(folder).filename().string() + suffix;
  }
};

TEST_F(CertificateRoadTest, MakesCertificateKeyAndPkcs12ThatOpensslReads) {
  Expect(kSuccess, IDOK);
  GenerateCertificate({});
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0].find("Keys have been successfully generated."), 0u) << BoxTexts()[0];
  EXPECT_EQ(ui.Boxes()[0].caption, ApplicationName());  // entry 203 is empty
  const std::string folder = CertificateFolder();
  ASSERT_FALSE(folder.empty());

  const auto subject = RunCommand("openssl x509 -noout -subject -nameopt sname -in " +
                                  Quote(File(folder, "_certificate.pem")));
  ASSERT_EQ(subject.status, 0) << subject.output;
  EXPECT_NE(subject.output.find("CN=dealer9"), std::string::npos) << subject.output;

  // Without binding the key stays the PEM that Keylib wrote, under the code phrase.
  const std::string key = File(folder, "_private_key.pem");
  const auto opened = RunCommand("openssl pkey -noout -passin " + Quote(std::string("pass:") + kRunPhrase) +
                                 " -in " + Quote(key));
  EXPECT_EQ(opened.status, 0) << opened.output;

  const std::string pfx = File(folder, "_certificate.pfx");
  const auto good = RunCommand("openssl pkcs12 -noout -passin " + Quote(std::string("pass:") + kPfxPassword) +
                               " -in " + Quote(pfx));
  EXPECT_EQ(good.status, 0) << good.output;
  const auto bad = RunCommand("openssl pkcs12 -noout -passin pass:wrong -in " + Quote(pfx));
  EXPECT_NE(bad.status, 0) << bad.output;
}

TEST_F(CertificateRoadTest, WithBindingThePrivateKeyIsAnchoredToThisComputer) {
  Expect("Link the keys to the computer?", IDOK);
  Expect(kSuccess, IDOK);
  GenerateCertificate({.link = 1});
  ASSERT_EQ(BoxTexts().size(), 2u);
  EXPECT_EQ(BoxTexts()[1].find("Keys have been successfully generated."), 0u) << BoxTexts()[1];
  const std::string key = File(CertificateFolder(), "_private_key.pem");
  EXPECT_EQ(ReadFileBytes(key).rfind("HARDANCHOR", 0), 0u);
  const auto unreadable = RunCommand("openssl pkey -noout -passin " +
                                     Quote(std::string("pass:") + kRunPhrase) + " -in " + Quote(key));
  EXPECT_NE(unreadable.status, 0);

  // This computer reads the PEM back out of the anchored file.
  KeyHardAnchor anchor(true);
  auto text = anchor.ReadAnchoredFile(key.c_str());
  ASSERT_TRUE(text.has_value()) << anchor.LastErrorText();
  EXPECT_EQ(text->wasAnchored, 1);
  const std::string pem(reinterpret_cast<const char*>(text->text.data()), text->text.size());
  const std::string plain = dir.file("plain.pem");
  WriteFileBytes(plain, pem);
  const auto opened = RunCommand("openssl pkey -noout -passin " + Quote(std::string("pass:") + kRunPhrase) +
                                 " -in " + Quote(plain));
  EXPECT_EQ(opened.status, 0) << opened.output;
}

// The certificate folder is one the program makes, so it gets 0777 less the umask, as
// any folder made by hand there would: the user's own umask says who may look in it.
TEST_F(CertificateRoadTest, TheCertificateFolderGetsTheModeTheUmaskLeaves) {
  const struct {
    mode_t umask;
    unsigned mode;
  } cases[] = {{022, 0755}, {027, 0750}, {002, 0775}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    for (const auto& entry : fs::directory_iterator(keys)) fs::remove_all(entry.path());
    Expect(kSuccess, IDOK);
    const mode_t saved = umask(c.umask);
    GenerateCertificate({});
    umask(saved);
    const std::string folder = CertificateFolder();
    ASSERT_FALSE(folder.empty());
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
}

TEST_F(CertificateRoadTest, PkcsPasswordsThatDifferOrAreTooSimpleMakeNothing) {
  struct Case {
    const char* pfx;
    const char* repeat;
    std::string message;
  } cases[] = {
      {kPfxPassword, "Pfx-Pass#2025", "Passwords PFX are not equival"},
      {"simple", "simple", "Password PFX is too easy!"},
      // The message names the password it is about.
      {"Pfx-\xE4\xB8\xAD-2024", "Pfx-\xE4\xB8\xAD-2024",
       "The PFX password contains the character \"\xE4\xB8\xAD\", which cannot be used in it.\n"
       "Use Latin or Cyrillic letters, digits and the signs of the keyboard."},
  };
  size_t boxes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Expect(c.message, IDOK);
    GenerateCertificate({.pfx = c.pfx, .pfxRepeat = c.repeat});
    ASSERT_EQ(BoxTexts().size(), ++boxes);
    EXPECT_EQ(BoxTexts().back(), c.message);
  }
  EXPECT_TRUE(fs::is_empty(keys)) << "no certificate folder, whole or not";
}

// Runs a step when the link question shows, after the run has looked at its folders
// and before it writes anything.
class LinkQuestionUi : public HeadlessUi {
 public:
  std::function<void()> onLinkQuestion;
  int ShowMessageBox(const MessageBoxRequest& request) override {
    if (request.text.find("Link the keys to the computer?") != std::string::npos && onLinkQuestion) onLinkQuestion();
    return HeadlessUi::ShowMessageBox(request);
  }
};

TEST_F(CertificateRoadTest, AFolderThatAppearsUnderTheNewNameIsNeverWrittenInto) {
  // The page names a fresh folder for each run; one can still appear there (another
  // program, a copy) between the page naming it and the run putting its own in place.
  LinkQuestionUi screen;
  std::string planted;
  screen.onLinkQuestion = [&] {
    planted = sheet_->page1.saveToText;
    ASSERT_FALSE(fs::exists(planted)) << "the run makes its folder whole, not early";
    fs::create_directories(planted);
    WriteFileBytes(File(planted, "_certificate.pem"), "earlier");
  };
  Expect("Link the keys to the computer?", IDOK);
  Expect("The certificate folder " + keys, IDOK);
  GenerateCertificateOn(screen, {.link = 1});
  for (const std::string& f : screen.Failures()) ADD_FAILURE() << f;
  ASSERT_EQ(screen.Boxes().size(), 2u);
  EXPECT_EQ(screen.Boxes()[1].text.find("The certificate folder " + planted + " could not be made:"), 0u)
      << screen.Boxes()[1].text;
  EXPECT_NE(screen.Boxes()[1].text.find("File exists"), std::string::npos) << screen.Boxes()[1].text;
  EXPECT_EQ(FolderContents(planted), (std::map<std::string, std::string>{
                                         {fs::path(File(planted, "_certificate.pem")).filename().string(), "earlier"}}));
  // Nothing of the run is left beside it.
  EXPECT_EQ(CertificateFolder(), planted);
}

// A folder of the new one's name in another letter case that comes in the very moment
// the new folder goes in: the new one is taken out again. When even that fails, the box
// says that the certificate folder stands there, never that nothing of it was made.
TEST_F(CertificateRoadTest, ANewFolderThatCannotBeTakenOutAgainIsToldAsMade) {
  std::string name;
  Expect("Link the keys to the computer?", IDOK);
  Expect("The certificate folder ", IDOK);
  LinkQuestionUi screen;
  screen.onLinkQuestion = [&] {
    name = fs::path(sheet_->page1.saveToText).filename().string();
    // Just before the new folder moves in, another spelling of its name comes; every move
    // after it fails, the one that would take the folder out again included.
    SetFileFailurePlan(FileFailurePlan{.failAtStep = 1, .pathSuffix = "/" + name, .onlyStep = FileStep::Rename,
                                       .beforeStep = [&] {
                                         std::string other = name;
                                         for (char& c : other) c = char(std::toupper(static_cast<unsigned char>(c)));
                                         fs::create_directory(keys + "/" + other);
                                         SetFileFailurePlan(FileFailurePlan{
                                             .failAtStep = 1, .keepsFailing = true, .onlyStep = FileStep::Rename});
                                       }});
  };
  GenerateCertificateOn(screen, {.link = 1});
  SetFileFailurePlan(std::nullopt);
  for (const std::string& f : screen.Failures()) ADD_FAILURE() << f;
  ASSERT_EQ(screen.Boxes().size(), 2u);
  const std::string& box = screen.Boxes()[1].text;
  const std::string folder = keys + "/" + name;
  EXPECT_EQ(box.rfind(FormatText(LoadResString(537).c_str(), folder.c_str(), "").substr(0, 40), 0), 0u) << box;
  EXPECT_EQ(box.find("could not be made"), std::string::npos) << box;
  EXPECT_TRUE(fs::exists(File(folder, "_certificate.pem"))) << "the folder the box says stands there";
}

}  // namespace
