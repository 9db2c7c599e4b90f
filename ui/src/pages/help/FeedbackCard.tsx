import { RefreshCw } from 'lucide-react';
import { forwardRef, useState } from 'react';
import type { SupportRequest } from '../../api';
import { ConfirmDialog, focusLanding } from '../../shared';
import { RequestList } from './RequestList';
import { RequestThread } from './RequestThread';
import { requestId } from './requests';
import type { useHelpRequests } from './useHelpRequests';

/** "我的反馈": the list of the user's requests beside the selected one's thread. */
export const FeedbackCard = forwardRef<HTMLElement, { requests: ReturnType<typeof useHelpRequests>; shown: boolean }>(function FeedbackCard({ requests, shown }, ref) {
  const [replying, setReplying] = useState(false);
  const [deleting, setDeleting] = useState<SupportRequest | null>(null);
  const [deleteFailed, setDeleteFailed] = useState(false);
  const { list, selected } = requests;

  const confirmDelete = () => {
    const target = deleting;
    setDeleting(null);
    if (!target) return;
    setDeleteFailed(false);
    requests.remove(requestId(target)).catch(() => setDeleteFailed(true));
  };

  return (
    <section ref={ref} className="ox-card ox-feedback-card">
      <header className="ox-feedback-head">
        <div>
          <h2 {...focusLanding}>{`我的反馈 ${list?.length ?? 0}`}</h2>
          <p className="ox-card-lead">查看处理进度，或在原工单中补充信息</p>
        </div>
        <button type="button" className="ox-icon-button" aria-label="刷新反馈记录" onClick={() => void requests.reload()}>
          <RefreshCw size={16} aria-hidden="true" />
        </button>
      </header>
      {requests.loadFailed ? (
        <p className="ox-inline-error" role="alert">
          暂时无法读取反馈记录，请稍后重试
          <button type="button" className="ox-text-button" onClick={() => void requests.reload()}>
            重试
          </button>
        </p>
      ) : null}
      {deleteFailed ? (
        <p className="ox-inline-error" role="alert">
          删除失败，请检查网络后重试
        </p>
      ) : null}
      {list === null ? (
        requests.loadFailed ? null : <p className="ox-empty-note">正在读取反馈记录...</p>
      ) : list.length === 0 ? (
        <p className="ox-empty-note">提交反馈后，可以在这里跟踪处理进度和客服回复。</p>
      ) : (
        <div className="ox-feedback-body">
          <RequestList list={list} selectedId={requests.selectedId} disabled={replying} onSelect={requests.select} onDelete={setDeleting} />
          {selected ? (
            <RequestThread key={requests.selectedId} request={selected} replying={replying} onReply={requests.reply} onReplying={setReplying} onSeen={requests.markRead} shown={shown} />
          ) : null}
        </div>
      )}
      {deleting ? (
        <ConfirmDialog
          title="删除这条反馈？"
          text="删除后不再显示在你的反馈列表中。客服之后回复时，这条反馈会重新出现。"
          confirmLabel="删除"
          onCancel={() => setDeleting(null)}
          onConfirm={confirmDelete}
        />
      ) : null}
    </section>
  );
});

