// A fake JNIEnv for testing native method bodies without a JVM. Every slot of its function
// table traps (prints the slot and aborts) except the four the library may use:
// GetObjectClass, GetMethodID, CallVoidMethodV and NewStringUTF. Those record each call and
// act on fake objects, whose setValue behaviour a test chooses. One thread at a time.
#ifndef QIV_JNI_FAKE_JNI_ENV_H_
#define QIV_JNI_FAKE_JNI_ENV_H_

#include <jni.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qiv::jni::testing {

// Positions of the four permitted functions in the JNI function table.
enum JniSlot : int {
  kGetObjectClassSlot = 31,
  kGetMethodIDSlot = 33,
  kCallVoidMethodVSlot = 62,
  kNewStringUTFSlot = 167,
};

// The calls with which a native method hands a result to the Java object's setValue:
// GetObjectClass, GetMethodID, CallVoidMethodV.
inline const std::vector<int> kResultStepCalls = {kGetObjectClassSlot, kGetMethodIDSlot,
                                                  kCallVoidMethodVSlot};

// A Java object as the fake sees it. Pass it to a native method with FakeJniEnv::Ref().
struct FakeObject {
  // Whether the object's class has an instance method setValue with descriptor (D)V.
  bool has_set_value = true;
  // Runs inside CallVoidMethodV with the value, after it was recorded. May throw (a C++
  // exception escaping a JNI call) or call FakeJniEnv::RaiseJavaException().
  std::function<void(double)> on_set_value;
  // Every value setValue received, in order.
  std::vector<double> received;

  // Stand-ins for the object's class and its setValue method id.
  struct Class {
    FakeObject* object;
  } klass{this};
  char set_value_id = 0;

  FakeObject() = default;
  FakeObject(const FakeObject&) = delete;
  FakeObject& operator=(const FakeObject&) = delete;
};

class FakeJniEnv {
 public:
  FakeJniEnv() {
    FillWithTraps(std::make_index_sequence<kSlotCount>());
    table_.GetObjectClass = &GetObjectClass;
    table_.GetMethodID = &GetMethodID;
    table_.CallVoidMethodV = &CallVoidMethodV;
    table_.NewStringUTF = &NewStringUTF;
    holder_.env.functions = &table_;
    holder_.owner = this;
  }
  FakeJniEnv(const FakeJniEnv&) = delete;
  FakeJniEnv& operator=(const FakeJniEnv&) = delete;

  JNIEnv* env() { return &holder_.env; }

  static jobject Ref(FakeObject& object) { return reinterpret_cast<jobject>(&object); }

  // The text of a string that NewStringUTF made; empty for null.
  std::string Text(jstring string) const {
    return string == nullptr ? std::string() : *reinterpret_cast<const std::string*>(string);
  }

  // Marks a Java exception as pending, as a throwing Java method would.
  void RaiseJavaException() { exception_pending_ = true; }
  bool exception_pending() const { return exception_pending_; }

  // Slots of the permitted functions called so far, in order.
  const std::vector<int>& calls() const { return calls_; }
  // Calls made while a Java exception was pending (the JVM forbids these).
  int calls_with_exception_pending() const { return calls_with_exception_pending_; }
  // Arguments the fake found wrong (unknown handles, a wrong name or descriptor, ...).
  const std::vector<std::string>& misuses() const { return misuses_; }

  // Runs inside NewStringUTF before the string is made. May throw.
  std::function<void(const char*)> on_new_string;

 private:
  using AnyFunction = void(JNICALL*)();
  static constexpr std::size_t kSlotCount = sizeof(JNINativeInterface_) / sizeof(AnyFunction);
  static_assert(offsetof(JNINativeInterface_, GetObjectClass) / sizeof(void*) ==
                kGetObjectClassSlot);
  static_assert(offsetof(JNINativeInterface_, GetMethodID) / sizeof(void*) == kGetMethodIDSlot);
  static_assert(offsetof(JNINativeInterface_, CallVoidMethodV) / sizeof(void*) ==
                kCallVoidMethodVSlot);
  static_assert(offsetof(JNINativeInterface_, NewStringUTF) / sizeof(void*) == kNewStringUTFSlot);

  // JNIEnv is first, so the JNIEnv* a fake function receives leads back to its owner.
  struct Holder {
    JNIEnv env;
    FakeJniEnv* owner;
  };

  template <std::size_t Slot>
  static void JNICALL Trap() {
    std::fprintf(stderr, "fake JNIEnv: unexpected JNI function slot %zu\n", Slot);
    std::abort();
  }

  template <std::size_t... Slots>
  void FillWithTraps(std::index_sequence<Slots...>) {
    const AnyFunction traps[] = {&Trap<Slots>...};
    static_assert(sizeof(traps) == sizeof(JNINativeInterface_));
    std::memcpy(static_cast<void*>(&table_), traps, sizeof(traps));
  }

  static FakeJniEnv& Owner(JNIEnv* env) { return *reinterpret_cast<Holder*>(env)->owner; }

  void Enter(int slot) {
    calls_.push_back(slot);
    if (exception_pending_) ++calls_with_exception_pending_;
  }

  static jclass JNICALL GetObjectClass(JNIEnv* env, jobject object) {
    FakeJniEnv& self = Owner(env);
    self.Enter(kGetObjectClassSlot);
    if (object == nullptr) {
      self.misuses_.push_back("GetObjectClass on null");
      return nullptr;
    }
    return reinterpret_cast<jclass>(&reinterpret_cast<FakeObject*>(object)->klass);
  }

  static jmethodID JNICALL GetMethodID(JNIEnv* env, jclass klass, const char* name,
                                       const char* signature) {
    FakeJniEnv& self = Owner(env);
    self.Enter(kGetMethodIDSlot);
    if (klass == nullptr) {
      self.misuses_.push_back("GetMethodID on a null class");
      return nullptr;
    }
    FakeObject* object = reinterpret_cast<FakeObject::Class*>(klass)->object;
    if (std::strcmp(name, "setValue") != 0 || std::strcmp(signature, "(D)V") != 0) {
      self.misuses_.push_back(std::string("GetMethodID ") + name + " " + signature);
    }
    if (!object->has_set_value) {
      self.exception_pending_ = true;  // NoSuchMethodError
      return nullptr;
    }
    return reinterpret_cast<jmethodID>(&object->set_value_id);
  }

  static void JNICALL CallVoidMethodV(JNIEnv* env, jobject target, jmethodID method, va_list args) {
    FakeJniEnv& self = Owner(env);
    self.Enter(kCallVoidMethodVSlot);
    FakeObject* object = reinterpret_cast<FakeObject*>(target);
    if (object == nullptr || method != reinterpret_cast<jmethodID>(&object->set_value_id)) {
      self.misuses_.push_back("CallVoidMethodV with a foreign method id");
      return;
    }
    const double value = va_arg(args, jdouble);
    object->received.push_back(value);
    if (object->on_set_value) object->on_set_value(value);
  }

  static jstring JNICALL NewStringUTF(JNIEnv* env, const char* text) {
    FakeJniEnv& self = Owner(env);
    self.Enter(kNewStringUTFSlot);
    if (text == nullptr) {
      self.misuses_.push_back("NewStringUTF on null");
      return nullptr;
    }
    if (self.on_new_string) self.on_new_string(text);
    self.strings_.emplace_back(text);
    return reinterpret_cast<jstring>(&self.strings_.back());
  }

  JNINativeInterface_ table_;
  Holder holder_;
  std::deque<std::string> strings_;
  std::vector<int> calls_;
  std::vector<std::string> misuses_;
  int calls_with_exception_pending_ = 0;
  bool exception_pending_ = false;
};

}  // namespace qiv::jni::testing

#endif  // QIV_JNI_FAKE_JNI_ENV_H_
