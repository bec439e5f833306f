import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button, Modal } from "./kit";

export interface DeleteDialogProps {
  isOpen: boolean;
  title: string;
  /** While the delete runs its button is disabled. */
  deleting: boolean;
  /** Asked for by the cancel control, Escape and a click on the backdrop. */
  onCancel: () => void;
  onDelete: () => void;
  /** What is about to be deleted. */
  children: ReactNode;
}

/** The small confirmation the lists ask before deleting a record. */
export function DeleteDialog({
  isOpen,
  title,
  deleting,
  onCancel,
  onDelete,
  children,
}: DeleteDialogProps) {
  const { t } = useTranslation();
  return (
    <Modal
      isOpen={isOpen}
      onClose={onCancel}
      size="sm"
      title={title}
      footer={
        <>
          <a
            href="#!"
            className="modal-close waves-effect btn-flat"
            onClick={(event) => {
              event.preventDefault();
              onCancel();
            }}
          >
            {t("common.cancel")}
          </a>
          <Button variant="danger" disabled={deleting} onClick={onDelete}>
            {t("common.delete")}
          </Button>
        </>
      }
    >
      {children}
    </Modal>
  );
}
