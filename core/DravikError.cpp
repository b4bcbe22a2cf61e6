/*
 * Pairs two fixed error codes with their Russian messages, each of which tells the user where in
 * the program to put things right.
 */
#include "core/DravikError.h"

namespace drav {

DravikError DravikError::signInRequired() {
    return DravikError(notSignedIn,
                       "Войди в аккаунт во вкладке «Аккаунт» — для пользования Tessik нужен "
                       "баланс.");
}

DravikError DravikError::localModelNotDownloaded() {
    return DravikError(localModelMissing,
                       "Локальная модель не загружена. Зайди в Настройки → Локальная модель и "
                       "нажми «Скачать».");
}

}  // namespace drav
